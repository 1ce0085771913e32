// The register window over a large register (run it in a display, e.g. under
// tests/ui/with_display.sh): N generated protocols (default 100 000, the
// archive of bench_register's generator) indexed into a SQLite register,
// then the window opened as the main window opens it (a find with no
// filter) and a find by the surname part "ова" (three surnames of ten, some
// 30 000 matches). A 10 ms timer records the largest pause of the window's
// event loop through each, from the call to the count shown in the status
// line; the time to the count is printed beside it.
//
// Usage: bench_register_window [count]

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/generated_archive.h"
#include "documents/report_view.h"
#include "platform/text.h"
#include "register/protocol_register.h"
#include "register/register_access.h"
#include "ui/qt_text.h"
#include "ui/register_window.h"

namespace {

using namespace lumbra;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

class CNoView : public IReportView {
  public:
    std::string Location() override { return "about:blank"; }
    int Show(const std::string&) override { return 1; }
    void Print() override {}
};

// The largest gap between the ticks of a 10 ms timer, from Start on.
class CPauseMeter {
  public:
    CPauseMeter() {
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            auto now = Clock::now();
            if (now - m_Last > m_Largest) {
                m_Largest = now - m_Last;
                m_LargestEnd = now;
            }
            m_Last = now;
        });
        m_Timer.setTimerType(Qt::PreciseTimer);
    }
    void Start() {
        m_Largest = {};
        m_Last = m_Start = m_LargestEnd = Clock::now();
        m_Timer.start(10);
    }
    double LargestMs() {
        m_Timer.stop();
        return Ms(std::max(m_Largest, Clock::now() - m_Last));
    }
    // When the largest pause ended, from Start.
    double LargestEndMs() const { return Ms(m_LargestEnd - m_Start); }

  private:
    QTimer m_Timer;
    Clock::time_point m_Start;
    Clock::time_point m_Last;
    Clock::time_point m_LargestEnd;
    Clock::duration m_Largest{};
};

// Runs a find through the window and prints its figures once the status
// line shows a new count.
bool Measure(const char* pWhat, CRegisterWindow& window, QLabel& status) {
    const QString counted = FromCp1251("Найдено протоколов: "_w);
    const QString before = status.text();
    CPauseMeter meter;
    meter.Start();
    auto start = Clock::now();
    window.Find();
    bool bDone = QTest::qWaitFor(
        [&] { return status.text() != before && status.text().startsWith(counted); }, 60000);
    double nToCount = Ms(Clock::now() - start);
    // The view paints the rows of the result after the count is shown.
    QTest::qWait(200);
    double nLargest = meter.LargestMs();
    std::printf("%-22s largest pause %.1f ms (ended at %.0f ms), count shown after %.0f ms (%s)\n",
                pWhat, nLargest, meter.LargestEndMs(), nToCount,
                status.text().toUtf8().constData());
    return bDone;
}

}  // namespace

int main(int argc, char** argv) {
    int nCount = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string work = (fs::temp_directory_path() / "lumbra-bench-register-window").string();
    std::string root = work + "/HM21Arch";
    std::string stamp = work + "/generated-" + std::to_string(nCount);
    setenv("XDG_DATA_HOME", (work + "/data").c_str(), 1);
    if (!fs::exists(stamp)) {
        fs::remove_all(work);
        fs::create_directories(root);
        fs::create_directories(work + "/data");
        auto start = Clock::now();
        bench::GenerateArchive(root, nCount);
        std::string error;
        auto reg = CProtocolRegister::Open(RegisterLocationOf(""), root, error);
        RebuildCounts counts;
        if (reg == nullptr || !reg->Rebuild(counts, error)) {
            std::fprintf(stderr, "bench_register_window: %s\n", error.c_str());
            return 2;
        }
        std::ofstream(stamp) << "";
        std::printf("generated and indexed %d protocols in %.1f s\n", counts.m_nIndexed,
                    Ms(Clock::now() - start) / 1000);
    }

    QApplication application(argc, argv);
    CRegisterAccess access([] { return std::string(); }, [root] { return root; });
    CNoView view;
    CRegisterWindow window(access, view, nullptr);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        std::fprintf(stderr, "bench_register_window: the window is not shown\n");
        return 2;
    }
    auto* pStatus = window.findChild<QLabel*>(QStringLiteral("status"));
    auto* pSurname = window.findChild<QLineEdit*>(QStringLiteral("surname"));
    if (!Measure("open (no filter)", window, *pStatus)) {
        return 1;
    }
    pSurname->setText(FromCp1251("ова"_w));
    if (!Measure("surname \"ова\"", window, *pStatus)) {
        return 1;
    }
    return 0;
}
