"""Reads the statistics report and its charts as a reader would, apart from
the code that made them: every SVG parses as XML, the marks sit where the
axes say their values are, and every link of the report reaches its target.

  report_check.py charts CASE.json HISTOGRAM.svg INDIVIDUALS.svg
  report_check.py report REPORT.html

CASE.json holds {"values": [...], "out": [...bools], "low": x|null,
"high": x|null}. Prints one line per finding that is wrong and "ok" last
when none is; the exit status is 0 either way unless the input is unreadable.
"""

import json
import re
import statistics
import sys
import xml.etree.ElementTree as ET
from html.parser import HTMLParser

NS = "{http://www.w3.org/2000/svg}"
faults = []


def expect(ok, what):
    if not ok:
        faults.append(what)


def near(a, b, tolerance=0.02):
    return abs(a - b) <= tolerance


def marks(svg, tag, cls):
    return [e for e in svg.iter(NS + tag) if cls in e.get("class", "").split()]


def axis(svg, cls, coordinate):
    """The value-to-unit map of an axis, from its first and last tick."""
    ticks = [(float(t.get("data-value")), float(t.get(coordinate))) for t in marks(svg, "line", cls)]
    expect(len(ticks) >= 2, f"{cls}: {len(ticks)} ticks")
    (v1, p1), (v2, p2) = ticks[0], ticks[-1]
    for v, p in ticks:
        expect(near(p, p1 + (v - v1) * (p2 - p1) / (v2 - v1)), f"{cls} {v} not on the line of the others")
    return lambda v: p1 + (v - v1) * (p2 - p1) / (v2 - v1)


def plot_box(svg):
    frame = [r for r in svg.iter(NS + "rect") if r.get("fill") == "none"][-1]
    y = float(frame.get("y"))
    return y, y + float(frame.get("height"))


def check_histogram(svg, case):
    values, low, high = case["values"], case["low"], case["high"]
    x = axis(svg, "x-tick", "x1")
    for end, value in (("low", low), ("high", high)):
        lines = [l for l in marks(svg, "line", "limit") if l.get("data-end") == end]
        expect(len(lines) == (value is not None), f"histogram: {len(lines)} {end} limit lines")
        for line in lines:
            expect(near(float(line.get("x1")), x(value)), f"histogram: {end} limit at {line.get('x1')}, "
                   f"the axis puts {value} at {x(value):.2f}")
    bars = marks(svg, "rect", "bar")
    expect(sum(int(b.get("data-count")) for b in bars) == len(values), "histogram: bars do not count every value")
    if min(values) < max(values):
        expect(near(float(bars[0].get("x")), x(min(values))), "histogram: the first bin does not start at the least value")
        right = float(bars[-1].get("x")) + float(bars[-1].get("width"))
        expect(near(right, x(max(values))), "histogram: the last bin does not end at the greatest value")
    mean = [l for l in marks(svg, "line", "mean")]
    expect(len(mean) == 1 and near(float(mean[0].get("x1")), x(statistics.fmean(values))),
           "histogram: the mean line is not at the mean")


def check_individuals(svg, case):
    values, out, low, high = case["values"], case["out"], case["low"], case["high"]
    y = axis(svg, "y-tick", "y1")
    top, bottom = plot_box(svg)
    bands = marks(svg, "rect", "band")
    if low is None and high is None:
        expect(not bands, "individuals: a band without a range")
    else:
        expect(len(bands) == 1, f"individuals: {len(bands)} bands")
        band_top = float(bands[0].get("y"))
        band_bottom = band_top + float(bands[0].get("height"))
        expect(near(band_top, y(high) if high is not None else top), f"individuals: band's top at {band_top}")
        expect(near(band_bottom, y(low) if low is not None else bottom), f"individuals: band's bottom at {band_bottom}")
    mean = statistics.fmean(values)
    lines = marks(svg, "line", "mean")
    expect(len(lines) == 1 and near(float(lines[0].get("y1")), y(mean)), "individuals: mean line misplaced")
    control = {l.get("data-end"): float(l.get("y1")) for l in marks(svg, "line", "control")}
    if len(values) > 1:
        s = statistics.stdev(values)
        expect(near(control.get("ucl", -1), y(mean + 3 * s)), f"individuals: +3σ at {control.get('ucl')}, want {y(mean + 3 * s):.2f}")
        expect(near(control.get("lcl", -1), y(mean - 3 * s)), f"individuals: -3σ at {control.get('lcl')}, want {y(mean - 3 * s):.2f}")
    shown = values[-300:]
    shown_out = out[-300:]
    points = marks(svg, "circle", "value")
    expect(len(points) == len(shown), f"individuals: {len(points)} points for {len(shown)} values")
    for point, value, is_out in zip(points, shown, shown_out):
        expect(near(float(point.get("cy")), y(value)), f"individuals: point of {value} at {point.get('cy')}")
        expect(("out" in point.get("class").split()) == is_out, f"individuals: {value} marked wrongly")
    x = axis(svg, "x-tick", "x1")
    first = len(values) - len(shown) + 1
    expect(near(float(points[0].get("cx")), x(first)), f"individuals: the first point is not value {first}")
    texts = " ".join("".join(t.itertext()) for t in svg.iter(NS + "text"))
    if len(shown) < len(values):
        expect(f"последние {len(shown)} из {len(values)}" in texts, "individuals: does not say how many it shows")


class Links(HTMLParser):
    def __init__(self):
        super().__init__()
        self.ids, self.hrefs, self.stack, self.headings = {}, [], [], {}
        self.section, self.in_h2 = None, False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if "id" in attrs:
            self.ids[attrs["id"]] = tag
            if tag == "section":
                self.section = attrs["id"]
        if tag == "a" and attrs.get("href", "").startswith("#"):
            self.hrefs.append([attrs["href"][1:], ""])
        self.in_h2 = tag == "h2"
        self.in_a = tag == "a"

    def handle_endtag(self, tag):
        self.in_h2 = self.in_h2 and tag != "h2"
        self.in_a = getattr(self, "in_a", False) and tag != "a"

    def handle_data(self, data):
        if self.in_h2 and self.section:
            self.headings[self.section] = self.headings.get(self.section, "") + data
        if getattr(self, "in_a", False) and self.hrefs:
            self.hrefs[-1][1] += data


def check_report(path):
    text = open(path, encoding="utf-8").read()
    expect('<meta charset="utf-8">' in text[:200], "report: no UTF-8 declared in its head")
    expect("<script" not in text, "report: holds a script")
    expect(re.search(r"section\s*\{[^}]*break-before:\s*page", text) is not None, "report: no page breaks")
    svgs = re.findall(r"<svg.*?</svg>", text, re.S)
    for svg in svgs:
        try:
            ET.fromstring(svg)
        except ET.ParseError as e:
            expect(False, f"report: an SVG does not parse: {e}")
    parser = Links()
    parser.feed(text)
    for target, words in parser.hrefs:
        expect(target in parser.ids, f"report: #{target} leads nowhere")
        # A characteristic's link in the contents names its own section.
        if target in parser.headings and target.startswith("c") and words.startswith("Операция"):
            expect(parser.headings[target].strip() == words.strip(),
                   f"report: '{words}' leads to '{parser.headings[target]}'")
    print(json.dumps({"svgs": len(svgs), "sections": sorted(parser.headings),
                      "headings": parser.headings}, ensure_ascii=False))


def main():
    if sys.argv[1] == "charts":
        case = json.load(open(sys.argv[2]))
        histogram = ET.parse(sys.argv[3]).getroot()
        individuals = ET.parse(sys.argv[4]).getroot()
        check_histogram(histogram, case)
        check_individuals(individuals, case)
    else:
        check_report(sys.argv[2])
    for fault in faults:
        print(fault)
    print("ok" if not faults else "faults")


main()
