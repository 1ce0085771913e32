/*
 * Draws the statistics as SVG charts returned as text: a histogram, a chart of individual values,
 * the yield by day and the drift of one device's characteristic over its protocols. Each chart
 * function first settles the span of values to show, makes a Scale from values to chart units,
 * then appends shapes to a CSvg and returns what Close() gives. Shapes are painted in the order
 * they are appended, so the grid goes in first, then bands, lines and points, and the frame last.
 * CHistogram and CLatestValues are filled one value at a time before drawing; a histogram needs
 * the finished figures to lay out its bins, so its values have to be streamed again after those
 * are known.
 */
#include "stats/stats_charts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "documents/protocol_text.h"
#include "stats/stats_output.h"

namespace lumbra {

namespace {

// The plot's box inside the chart: room on the left for the value axis'
// labels, below for the ticks and the axis' name, above for the title.
constexpr double kLeft = 78;
constexpr double kRight = kChartWidth - 18;
// SVG's y grows downwards, so kTop is the smaller number, and the value scales map their low end
// to kBottom and their high end to kTop.
constexpr double kTop = 48;
constexpr double kBottom = kChartHeight - 58;

constexpr const char* kFont = "font-family=\"DejaVu Sans, Arial, sans-serif\"";
constexpr const char* kBlue = "#3f6fa8";
constexpr const char* kRed = "#c0282d";
constexpr const char* kControl = "#b06a00";

std::string Coord(double x) {
    return FixedText(x, "%.2f");
}

// A value for a data- attribute: exact enough to be read back.
std::string Exact(double x) {
    return FixedText(x, "%.10g");
}

// A value on an axis or a legend with as many decimals as step needs.
std::string Label(double x, double step) {
    // A step of 0.5 gives ceil(0.30) = 1 decimal, and a step of 20 gives -1, which the clamp
    // raises to 0. The 1e-9 keeps a step of 0.01 at 2 decimals when its logarithm comes out a hair
    // above 2. Without a positive step there are 3 decimals.
    const int nDecimals = step > 0 ? std::clamp(int(std::ceil(-std::log10(step) - 1e-9)), 0, 9) : 3;
    char text[32];
    // A tick at zero can come out as a negative zero or a tiny rounding remainder; anything below
    // a millionth of a step is printed as plain 0, so that no label reads "-0.0".
    std::snprintf(text, sizeof text, "%.*f", nDecimals, std::fabs(x) < step * 1e-6 ? 0.0 : x);
    return text;
}

// A linear map of values [m_Lo, m_Hi] onto [m_From, m_To] units.
struct Scale {
    double m_Lo = 0.0;
    double m_Hi = 1.0;
    double m_From = 0.0;
    double m_To = 1.0;
    double operator()(double v) const {
        // m_Hi must differ from m_Lo, or this divides by zero; Padded sees to that for measured
        // values. m_From may be greater than m_To, which turns the axis round: with 0..100 onto
        // kBottom..kTop, 0 lies on the bottom edge and 100 on the top one.
        return m_From + (v - m_Lo) * (m_To - m_From) / (m_Hi - m_Lo);
    }
};

// The values a range of values is shown over: widened by a twentieth each
// side, and around a single value by a little of it.
std::pair<double, double> Padded(double lo, double hi) {
    if (!(hi > lo)) {
        // One hundredth of the value, but at least 0.01, so that the span has a width even around
        // zero: 50 is shown over 49.5..50.5, and 0 over -0.01..0.01.
        const double d = std::max(std::fabs(lo) * 0.01, 0.01);
        return {lo - d, hi + d};
    }
    const double pad = (hi - lo) / 20.0;
    return {lo - pad, hi + pad};
}

// Round steps of 1, 2 or 5 times a power of ten, about nWanted of them
// across lo..hi.
double NiceStep(double lo, double hi, int nWanted) {
    // Takes the first round step that is not below the raw one, so there are rarely more ticks
    // than wanted. For 0..100 and 6 wanted, raw is 16.7 and power 10: 10 is too small, 20 is
    // taken. A raw step of 7 passes 1, 2 and 5 and ends at 10. Needs hi > lo, as the logarithm of
    // 0 has no finite value.
    const double raw = (hi - lo) / nWanted;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0}) {
        if (raw <= m * power) {
            return m * power;
        }
    }
    return 10.0 * power;
}

std::vector<double> Ticks(double lo, double hi, double step) {
    std::vector<double> ticks;
    // k counts whole steps and each tick is k * step, so rounding errors do not pile up as they
    // would in a running sum. The billionth of a step at both ends keeps a tick that lies on the
    // edge but was rounded past it. Over 9..31 with a step of 5, k runs from 2 to 6 and gives 10
    // to 30.
    for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; k += 1.0) {
        ticks.push_back(k * step);
    }
    return ticks;
}

// Collects the chart's elements as text, in painting order: what is appended later covers what
// came before. Text contents are escaped here, but attributes go in as they stand, so callers must
// escape whatever they put into them.
class CSvg {
  public:
    explicit CSvg(const std::string& title) {
        // The view box and the size are equal, so one chart unit is one pixel at the natural size.
        // The title goes in twice: as the title element, which names the image without being
        // drawn, and below as visible text.
        m_Out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                std::to_string(kChartWidth) + " " + std::to_string(kChartHeight) + "\" width=\"" +
                std::to_string(kChartWidth) + "\" height=\"" + std::to_string(kChartHeight) +
                "\" " + kFont + " role=\"img\"><title>" + XmlEscaped(title) + "</title>\n";
        Text(kChartWidth / 2.0, 22, title, "middle", 15, "font-weight=\"bold\"");
    }

    void Line(double x1, double y1, double x2, double y2, const std::string& attributes) {
        m_Out += "<line x1=\"" + Coord(x1) + "\" y1=\"" + Coord(y1) + "\" x2=\"" + Coord(x2) +
                 "\" y2=\"" + Coord(y2) + "\" " + attributes + "/>\n";
    }
    void Rect(double x, double y, double w, double h, const std::string& attributes) {
        // A negative width or height is an error in SVG, so a box whose edges come out reversed is
        // drawn with no extent instead.
        m_Out += "<rect x=\"" + Coord(x) + "\" y=\"" + Coord(y) + "\" width=\"" +
                 Coord(std::max(w, 0.0)) + "\" height=\"" + Coord(std::max(h, 0.0)) + "\" " +
                 attributes + "/>\n";
    }
    void Circle(double x, double y, double r, const std::string& attributes) {
        m_Out += "<circle cx=\"" + Coord(x) + "\" cy=\"" + Coord(y) + "\" r=\"" + Coord(r) + "\" " +
                 attributes + "/>\n";
    }
    void Polyline(const std::vector<std::pair<double, double>>& points,
                  const std::string& attributes) {
        // One point makes no line. This also guarantees that the text ends with a point's trailing
        // blank, which the replacement below relies on.
        if (points.size() < 2) {
            return;
        }
        m_Out += "<polyline fill=\"none\" points=\"";
        for (const auto& [x, y] : points) {
            m_Out += Coord(x) + "," + Coord(y) + " ";
        }
        // Turns the blank after the last point into the quote that closes the points attribute.
        m_Out.back() = '"';
        m_Out += " " + attributes + "/>\n";
    }
    void Text(double x, double y, const std::string& text, const char* pAnchor, int nSize,
              const std::string& attributes = {}) {
        // y is the baseline of the text, not its middle; callers add a few units where a label has
        // to be centred on something.
        m_Out += "<text x=\"" + Coord(x) + "\" y=\"" + Coord(y) + "\" font-size=\"" +
                 std::to_string(nSize) + "\" text-anchor=\"" + pAnchor + "\" " + attributes + ">" +
                 XmlEscaped(text) + "</text>\n";
    }
    std::string Close() { return m_Out + "</svg>\n"; }

  private:
    std::string m_Out;
};

// The value axis on the left: ticks, a light grid and the axis' name.
void ValueAxis(CSvg& svg, const Scale& y, const std::string& name, int nWanted = 6) {
    // Draws the grid across the whole plot, so it is called before the data, which would otherwise
    // lie under the grid lines.
    const double step = NiceStep(y.m_Lo, y.m_Hi, nWanted);
    for (double v : Ticks(y.m_Lo, y.m_Hi, step)) {
        svg.Line(kLeft, y(v), kRight, y(v), "stroke=\"#e2e2e2\"");
        svg.Line(kLeft - 5, y(v), kLeft, y(v),
                 "class=\"y-tick\" data-value=\"" + Exact(v) + "\" stroke=\"#000\"");
        // Four units down from the tick brings the middle of 12-unit digits, rather than their
        // baseline, level with it.
        svg.Text(kLeft - 8, y(v) + 4, Label(v, step), "end", 12);
    }
    const double middle = (kTop + kBottom) / 2;
    // The rotation is about the text's own anchor point, so the name stays centred on the plot's
    // height and reads upwards.
    svg.Text(18, middle, name, "middle", 13, "transform=\"rotate(-90 18 " + Coord(middle) + ")\"");
}

// The axis below: a tick at each of ticks with its label, and the axis'
// name.
void BottomAxis(CSvg& svg, const std::vector<std::pair<double, std::string>>& ticks,
                const std::string& name, const std::vector<double>& values = {}) {
    for (size_t i = 0; i < ticks.size(); ++i) {
        const auto& [x, label] = ticks[i];
        // Only a numeric axis passes values, index for index with ticks; the others, such as days,
        // put the label itself into data-value.
        const std::string value = i < values.size() ? Exact(values[i]) : label;
        svg.Line(x, kBottom, x, kBottom + 5,
                 "class=\"x-tick\" data-value=\"" + XmlEscaped(value) + "\" stroke=\"#000\"");
        svg.Text(x, kBottom + 19, label, "middle", 12);
    }
    svg.Text((kLeft + kRight) / 2, kChartHeight - 14, name, "middle", 13);
}

void Frame(CSvg& svg) {
    // Without a fill the plot stays visible, and as the last thing drawn the frame is not covered
    // by bars or bands that reach the edge.
    svg.Rect(kLeft, kTop, kRight - kLeft, kBottom - kTop, "fill=\"none\" stroke=\"#000\"");
}

// The numeric axis below: nice ticks over x's values.
void NumericBottomAxis(CSvg& svg, const Scale& x, const std::string& name) {
    // The positions and the values are pushed in step, so that BottomAxis can match them by index
    // and keep the exact number beside the rounded label.
    const double step = NiceStep(x.m_Lo, x.m_Hi, 7);
    std::vector<std::pair<double, std::string>> ticks;
    std::vector<double> values;
    for (double v : Ticks(x.m_Lo, x.m_Hi, step)) {
        ticks.emplace_back(x(v), Label(v, step));
        values.push_back(v);
    }
    BottomAxis(svg, ticks, name, values);
}

std::string ValueName(const std::string& name, const std::string& unit) {
    return unit.empty() ? name : name + ", " + unit;
}

// A legend line of marks below the title: each a sample and its words.
void Legend(CSvg& svg, const std::vector<std::pair<std::string, std::string>>& items) {
    double x = kLeft + 4;
    for (const auto& [style, words] : items) {
        // A style that begins with the word rect asks for a filled sample, and the rest of it,
        // from the fifth character, is the attributes; any other style is wholly the attributes of
        // a line sample.
        if (style.starts_with("rect")) {
            svg.Rect(x, kTop - 13, 18, 9, style.substr(4));
        } else {
            svg.Line(x, kTop - 8, x + 18, kTop - 8, style);
        }
        svg.Text(x + 22, kTop - 4, words, "start", 12);
        // Counts characters, not bytes: UTF-8 continuation bytes have 10 as their top bits and are
        // skipped, so a two-byte Cyrillic letter counts once. Counting bytes would nearly double
        // the gaps after Russian words.
        const auto nChars =
            std::count_if(words.begin(), words.end(), [](char ch) { return (ch & 0xC0) != 0x80; });
        // The width is an estimate, 7 units a character, plus the 22 up to the words and 12 of
        // space: twelve characters move the next item by 34 + 84 = 118 units.
        x += 34 + 7.0 * double(nChars);
    }
}

// The vertical values of a chart: lo..hi with the range's ends, padded.
Scale ValueScale(double lo, double hi, const std::optional<double>& low,
                 const std::optional<double>& high) {
    // The ends of the allowed range widen the span, so a limit is in view even when every value
    // lies far from it.
    for (const std::optional<double>& end : {low, high}) {
        if (end) {
            lo = std::min(lo, *end);
            hi = std::max(hi, *end);
        }
    }
    const auto [from, to] = Padded(lo, hi);
    return {from, to, kBottom, kTop};
}

// The allowed range as a band from x1 to x2 (an end that is missing runs to
// the plot's edge), with its end lines.
void RangeBand(CSvg& svg, const Scale& y, double x1, double x2, const std::optional<double>& low,
               const std::optional<double>& high, bool bLines) {
    if (!low && !high) {
        return;
    }
    // A greater value has a smaller y, so the high end gives the top of the box and the low end
    // its bottom.
    const double top = high ? y(*high) : kTop;
    const double bottom = low ? y(*low) : kBottom;
    svg.Rect(x1, top, x2 - x1, bottom - top,
             "class=\"band\" fill=\"#9fd89f\" fill-opacity=\"0.45\"");
    if (!bLines) {
        return;
    }
    for (const auto& [end, pWord] : {std::pair{low, "low"}, std::pair{high, "high"}}) {
        if (end) {
            svg.Line(x1, y(*end), x2, y(*end),
                     std::string("class=\"limit\" data-end=\"") + pWord + "\" stroke=\"" + kRed +
                         "\" stroke-width=\"1.5\"");
        }
    }
}

std::string RangeWords(const std::optional<double>& low, const std::optional<double>& high) {
    if (low && high) {
        return "допуск " + FigureText(*low) + "…" + FigureText(*high);
    }
    // Without a low end this reads high unchecked, so at least one end must be present;
    // IndividualsSvg tests that before calling.
    return low ? "допуск ≥ " + FigureText(*low) : "допуск ≤ " + FigureText(*high);
}

}  // namespace

std::string XmlEscaped(const std::string& text) {
    std::string out = EscapeTypedText(text);
    // The quotes are replaced after EscapeTypedText, so the ampersands added here do not pass
    // through it. With them gone the text can also stand inside a double-quoted attribute. The
    // replacement holds no quote itself, so searching again from the same place ends.
    for (size_t at = out.find('"'); at != std::string::npos; at = out.find('"', at)) {
        out.replace(at, 1, "&quot;");
    }
    return out;
}

std::string CharacteristicTitle(const CharacteristicKey& key, int nHeatInput) {
    return "Операция " + std::to_string(key.m_nOperation) + ", вход " + InputText(nHeatInput) +
           ", " + key.m_Name;
}

CHistogram::CHistogram(const CharacteristicFigures& figures) {
    const double lo = figures.m_Min.value_or(0.0);
    const double hi = figures.m_Max.value_or(lo);
    int nBins = 1;
    if (hi > lo) {
        // The square root of the count, rounded up, within the two limits: 90 values ask for 10
        // bins. The bins then divide least..greatest evenly.
        nBins = std::clamp(int(std::ceil(std::sqrt(double(figures.m_nValues)))), kHistogramMinBins,
                           kHistogramMaxBins);
        m_From = lo;
        m_Width = (hi - lo) / nBins;
    } else {
        // No values, or all of them equal: one bin around the value, wide enough that Add never
        // divides by a zero width. Values that are all 50 get the bin 49.5..50.5.
        const auto [from, to] = Padded(lo, hi);
        m_From = from;
        m_Width = to - from;
    }
    m_Counts.assign(size_t(nBins), 0);
}

void CHistogram::Add(double x) {
    const double bin = std::floor((x - m_From) / m_Width);
    const auto nLast = int64_t(m_Counts.size()) - 1;
    // The greatest value falls just past the last bin and is clamped into it: with five bins of
    // width 2 from 0, the value 10 gives bin 5 and is counted in bin 4. Values outside the span go
    // to the end bins in the same way. A bin that is not finite cannot be converted to an integer
    // and is counted in the first one.
    ++m_Counts[size_t(std::clamp(std::isfinite(bin) ? int64_t(bin) : 0, int64_t(0), nLast))];
}

void CLatestValues::Add(double x, bool bOut) {
    // Counts the values already dropped too, so that the chart can number those still held by
    // their place in the whole stream.
    ++m_nSeen;
    m_Values.push_back({x, bOut});
    if (m_Values.size() > kIndividualsShown) {
        m_Values.pop_front();
    }
}

std::string HistogramSvg(const CharacteristicFigures& c, const CHistogram& histogram) {
    const std::vector<int64_t>& counts = histogram.Counts();
    CSvg svg("Гистограмма: " + std::to_string(c.m_nValues) + " значений");
    const double binsFrom = histogram.From();
    const double binsTo = binsFrom + histogram.BinWidth() * double(counts.size());
    double lo = binsFrom;
    double hi = binsTo;
    // The span covers the bins and both limits, so a limit beyond the outermost bar is still drawn
    // inside the plot.
    for (const std::optional<double>& end : {c.m_Low, c.m_High}) {
        if (end) {
            lo = std::min(lo, *end);
            hi = std::max(hi, *end);
        }
    }
    const auto [from, to] = Padded(lo, hi);
    const Scale x{from, to, kLeft, kRight};
    // At least 1, or the scale of an empty histogram would have no height to divide by. Taking the
    // maximum needs at least one bin, which CHistogram's constructor ensures.
    const int64_t nMost = std::max<int64_t>(1, *std::max_element(counts.begin(), counts.end()));
    const Scale y{0.0, double(nMost) * 1.1, kBottom, kTop};
    // Few ticks for small counts keep the step whole: for a tallest bar of 1 the axis is 0..1.1,
    // and 2 wanted ticks give a step of 1, where 6 would give 0.2.
    ValueAxis(svg, y, "Число значений", std::min<int>(6, int(nMost) + 1));
    for (size_t i = 0; i < counts.size(); ++i) {
        // Both edges are worked out from the bin's index, so a bar ends exactly where its
        // neighbour begins.
        const double x1 = x(binsFrom + histogram.BinWidth() * double(i));
        const double x2 = x(binsFrom + histogram.BinWidth() * double(i + 1));
        svg.Rect(x1, y(double(counts[i])), x2 - x1, kBottom - y(double(counts[i])),
                 "class=\"bar\" data-count=\"" + std::to_string(counts[i]) + "\" fill=\"" + kBlue +
                     "\" stroke=\"#fff\" stroke-width=\"0.5\"");
    }
    std::vector<std::pair<std::string, std::string>> legend;
    // The limits are drawn after the bars so as to stay visible over them, and each adds its
    // legend entry only when it is there.
    for (const auto& [end, pWord, pName] : {std::tuple{c.m_Low, "low", "нижняя граница "},
                                            std::tuple{c.m_High, "high", "верхняя граница "}}) {
        if (end) {
            svg.Line(x(*end), kTop, x(*end), kBottom,
                     std::string("class=\"limit\" data-end=\"") + pWord + "\" stroke=\"" + kRed +
                         "\" stroke-width=\"2\"");
            legend.emplace_back(std::string("stroke=\"") + kRed + "\" stroke-width=\"2\"",
                                pName + FigureText(*end));
        }
    }
    if (c.m_Mean) {
        svg.Line(x(*c.m_Mean), kTop, x(*c.m_Mean), kBottom,
                 "class=\"mean\" stroke=\"#222\" stroke-dasharray=\"5 3\"");
        legend.emplace_back("stroke=\"#222\" stroke-dasharray=\"5 3\"",
                            "среднее " + FigureText(*c.m_Mean));
    }
    Legend(svg, legend);
    NumericBottomAxis(svg, x, ValueName(c.m_Key.m_Name, c.m_Unit));
    Frame(svg);
    return svg.Close();
}

std::string IndividualsSvg(const CharacteristicFigures& c, const CLatestValues& latest) {
    const std::deque<ShownValue>& values = latest.Values();
    CSvg svg("Карта индивидуальных значений");
    double lo = c.m_Min.value_or(0.0);
    double hi = c.m_Max.value_or(lo);
    // The axis follows the values shown; the figures' least and greatest serve only when there are
    // none. An extreme value that has already been dropped therefore does not flatten the rest.
    if (!values.empty()) {
        lo = hi = values.front().m_Value;
        for (const ShownValue& v : values) {
            lo = std::min(lo, v.m_Value);
            hi = std::max(hi, v.m_Value);
        }
    }
    const std::optional<double> sigma = c.m_StdDev;
    // Makes room for the control lines: a mean of 10 with a sigma of 0.5 widens the span to at
    // least 8.5..11.5. Both figures come from c, so they are not worked out from the shown values
    // alone.
    if (c.m_Mean && sigma) {
        lo = std::min(lo, *c.m_Mean - 3 * *sigma);
        hi = std::max(hi, *c.m_Mean + 3 * *sigma);
    }
    const Scale y = ValueScale(lo, hi, c.m_Low, c.m_High);
    // The values are numbered in the order of all of them: the first shown
    // is number Seen() - size() + 1.
    const auto nShown = int64_t(values.size());
    // With 500 values seen and 200 held, the first one shown is number 301.
    const double first = double(latest.Seen() - nShown + 1);
    // Half a number of room on each side keeps the end points off the frame: 301..500 is shown
    // over 300.5..500.5. Counting at least one value keeps the width from being zero when there
    // are none.
    const Scale x{first - 0.5, first + double(std::max<int64_t>(nShown, 1)) - 0.5, kLeft, kRight};
    ValueAxis(svg, y, ValueName(c.m_Key.m_Name, c.m_Unit));
    RangeBand(svg, y, kLeft, kRight, c.m_Low, c.m_High, true);
    std::vector<std::pair<std::string, std::string>> legend;
    if (c.m_Low || c.m_High) {
        legend.emplace_back("rect fill=\"#9fd89f\" fill-opacity=\"0.45\"",
                            RangeWords(c.m_Low, c.m_High));
    }
    if (c.m_Mean) {
        svg.Line(kLeft, y(*c.m_Mean), kRight, y(*c.m_Mean),
                 "class=\"mean\" stroke=\"#222\" stroke-width=\"1.5\"");
        legend.emplace_back("stroke=\"#222\" stroke-width=\"1.5\"",
                            "среднее " + FigureText(*c.m_Mean));
    }
    // Without a sigma, as with a single value, there are no control lines; with a sigma of 0 both
    // fall on the mean.
    if (c.m_Mean && sigma) {
        for (const auto& [k, pWord] : {std::pair{-3.0, "lcl"}, std::pair{3.0, "ucl"}}) {
            const double v = *c.m_Mean + k * *sigma;
            svg.Line(kLeft, y(v), kRight, y(v),
                     std::string("class=\"control\" data-end=\"") + pWord + "\" stroke=\"" +
                         kControl + "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"");
        }
        legend.emplace_back(std::string("stroke=\"") + kControl +
                                "\" stroke-width=\"1.5\" stroke-dasharray=\"6 4\"",
                            "±3σ, σ = " + FigureText(*sigma));
    }
    std::vector<std::pair<double, double>> line;
    for (int64_t i = 0; i < nShown; ++i) {
        line.emplace_back(x(first + double(i)), y(values[size_t(i)].m_Value));
    }
    svg.Polyline(line, std::string("stroke=\"") + kBlue + "\" stroke-width=\"1\"");
    // Smaller dots beyond 100 values, so that neighbours overlap less.
    const double r = nShown > 100 ? 1.8 : 2.8;
    for (int64_t i = 0; i < nShown; ++i) {
        const bool bOut = values[size_t(i)].m_bOut;
        // line has one point for each shown value, in the same order, so its position is reused
        // here; this holds for a single value too, for which Polyline draws nothing.
        svg.Circle(line[size_t(i)].first, line[size_t(i)].second, bOut ? r + 1 : r,
                   bOut ? std::string("class=\"value out\" fill=\"") + kRed + "\""
                        : std::string("class=\"value\" fill=\"") + kBlue + "\"");
    }
    Legend(svg, legend);
    NumericBottomAxis(svg, x,
                      nShown == latest.Seen()
                          ? "Номер значения по времени (все " + std::to_string(nShown) + ")"
                          : "Номер значения по времени (последние " + std::to_string(nShown) +
                                " из " + std::to_string(latest.Seen()) + ")");
    Frame(svg);
    return svg.Close();
}

std::string DailyYieldSvg(const std::map<int, YieldFigures>& byDay) {
    CSvg svg("Выход годных по дням");
    const Scale y{0.0, 100.0, kBottom, kTop};
    ValueAxis(svg, y, "Выход годных, %", 5);
    // Counting at least one day keeps the slot width finite when byDay is empty; the chart then
    // has its axes but no bars.
    const size_t nDays = std::max<size_t>(byDay.size(), 1);
    const double slot = (kRight - kLeft) / double(nDays);
    // A label for every day while they fit, else for every few.
    const size_t nEvery = (nDays + 11) / 12;
    std::vector<std::pair<double, std::string>> ticks;
    size_t i = 0;
    for (const auto& [nDay, yield] : byDay) {
        const double share = 100.0 * yield.Share();
        // The map runs in order of date, and the slots go by position in it: a day without
        // protocols takes no place and leaves no gap. The bar fills the middle seven tenths of its
        // slot.
        const double x = kLeft + slot * (double(i) + 0.5);
        svg.Rect(x - slot * 0.35, y(share), slot * 0.7, kBottom - y(share),
                 "class=\"bar\" data-day=\"" + std::to_string(nDay) + "\" fill=\"" + kBlue + "\"");
        // The share on the bar while the bars are wide enough for it.
        if (slot >= 26 && share >= 10) {
            // The text hangs 13 units below the top of the bar, in white, so a bar under 10
            // percent goes without it.
            svg.Text(x, y(share) + 13, FixedText(share, "%.0f"), "middle", 10, "fill=\"#fff\"");
        }
        // nEvery is the number of days over 12, rounded up, so there are at most 12 labels: 30
        // days give 3, and every third day, ten in all, is labelled.
        if (i % nEvery == 0) {
            char text[16];
            // The key is yyyymmdd: its last two digits are the day and the two before them the
            // month, so a key ending in 0315 reads 15.03.
            std::snprintf(text, sizeof text, "%02d.%02d", nDay % 100, nDay / 100 % 100);
            ticks.emplace_back(x, text);
        }
        ++i;
    }
    BottomAxis(svg, ticks, "День (дд.мм)");
    Frame(svg);
    return svg.Close();
}

std::string DriftSvg(const DeviceHistory& history, const DeviceCharacteristic& c) {
    CSvg svg("Дрейф по протоколам: " + c.m_Key.m_Name);
    std::optional<double> lo;
    std::optional<double> hi;
    // Starts from the first value that is present, not from 0, so values far from zero are not
    // squeezed against one edge.
    auto widen = [&](const std::optional<double>& v) {
        if (v) {
            lo = std::min(lo.value_or(*v), *v);
            hi = std::max(hi.value_or(*v), *v);
        }
    };
    for (const DevicePoint& point : c.m_Points) {
        widen(point.m_Number);
        widen(point.m_Low);
        widen(point.m_High);
    }
    // The ranges of the points are in lo and hi already, so none is passed here. With nothing to
    // show both ends are 0, which Padded opens to -0.01..0.01.
    const Scale y =
        ValueScale(lo.value_or(0.0), hi.value_or(lo.value_or(0.0)), std::nullopt, std::nullopt);
    // The slots go by the protocols of the history, not by the points: a protocol that lacks this
    // characteristic keeps its empty place, and the charts of one device line up.
    const size_t nProtocols = std::max<size_t>(history.m_Protocols.size(), 1);
    const double slot = (kRight - kLeft) / double(nProtocols);
    auto xOf = [&](size_t nProtocol) { return kLeft + slot * (double(nProtocol) + 0.5); };
    ValueAxis(svg, y, ValueName(c.m_Key.m_Name, c.m_Unit));
    // Each protocol has the band of its own range, one slot wide, so a range that changed between
    // protocols shows as a step. The bands come first, to lie under the line and the points.
    for (const DevicePoint& point : c.m_Points) {
        RangeBand(svg, y, xOf(point.m_nProtocol) - slot / 2, xOf(point.m_nProtocol) + slot / 2,
                  point.m_Low, point.m_High, true);
    }
    std::vector<std::pair<double, double>> line;
    for (const DevicePoint& point : c.m_Points) {
        // A point without a number is left out, and the line joins its neighbours straight across
        // the gap.
        if (point.m_Number) {
            line.emplace_back(xOf(point.m_nProtocol), y(*point.m_Number));
        }
    }
    svg.Polyline(line, std::string("stroke=\"") + kBlue + "\" stroke-width=\"1.5\"");
    for (const DevicePoint& point : c.m_Points) {
        if (point.m_Number) {
            // The colour follows the verdict stored with the protocol; the number is not compared
            // with the range again here.
            const bool bOut = point.m_Verdict == "outOfRange";
            svg.Circle(xOf(point.m_nProtocol), y(*point.m_Number), bOut ? 4.5 : 3.5,
                       bOut ? std::string("class=\"value out\" fill=\"") + kRed + "\""
                            : std::string("class=\"value\" fill=\"") + kBlue + "\"");
        }
    }
    Legend(svg, {{"rect fill=\"#9fd89f\" fill-opacity=\"0.45\"", "допуск протокола"},
                 {std::string("stroke=\"") + kRed + "\" stroke-width=\"1.5\"", "границы"},
                 {"rect fill=\"" + std::string(kRed) + "\"", "вне допуска"}});
    // A label (dd.mm.yy, about 60 units wide) for every protocol while
    // they fit, else for every few.
    const size_t nEvery = (nProtocols + 8) / 9;
    std::vector<std::pair<double, std::string>> ticks;
    // nEvery is the number of protocols over 9, rounded up, and never below 1, so the loop
    // advances and makes at most nine labels: 20 protocols give a step of 3 and seven labels.
    for (size_t i = 0; i < history.m_Protocols.size(); i += nEvery) {
        // The saved time begins yyyy-mm-dd.
        const std::string& at = history.m_Protocols[i].m_SavedAt;
        // The length is tested first because substr throws when it starts past the end; a shorter
        // text is shown as it is.
        ticks.emplace_back(
            xOf(i),
            at.size() >= 10 ? at.substr(8, 2) + "." + at.substr(5, 2) + "." + at.substr(2, 2) : at);
    }
    BottomAxis(svg, ticks, "Дата протокола (дд.мм.гг)");
    Frame(svg);
    return svg.Close();
}

}  // namespace lumbra
