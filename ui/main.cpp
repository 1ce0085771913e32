// lumbra: the desktop bench program.

#include <QApplication>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/app_options.h"
#include "ui/lumbra_app.h"
#include "ui/report_pdf.h"

int main(int argc, char** argv) {
    using namespace lumbra;
    // --help and --version need no display.
    std::vector<std::string> raw(argv + 1, argv + argc);
    if (WantsHelpOrVersion(raw)) {
        std::fputs(WantsHelp(raw) ? AppHelpText() : AppVersionText().c_str(), stdout);
        return 0;
    }

    const bool bExport = WantsPdfExport(raw);
    if (bExport && std::find(raw.begin(), raw.end(), "-platform") == raw.end()) {
        // The export shows no window: it needs no display, and takes none
        // that happens to be there.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    if (bExport && !std::getenv("LUMBRA_EXPORT_VERBOSE") && !CLumbraApp::UserLoggingRules()) {
        // The browser engine's reports on the graphics it does not find
        // without a display would bury the one line that says what failed.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtCriticalMsg || type == QtFatalMsg) {
                std::fprintf(stderr, "%s\n", qPrintable(text));
            }
        });
    }
    CLumbraApp::PrepareProcess();
    QApplication application(argc, argv);
    CLumbraApp::UseUserLanguage();
    // What Qt has not taken of the command line is the program's.
    std::vector<std::string> args;
    const QStringList all = QApplication::arguments();
    for (qsizetype i = 1; i < all.size(); ++i) {
        args.push_back(all[i].toStdString());
    }
    AppOptions options;
    std::string error;
    if (!ParseAppOptions(args, options, error)) {
        std::fprintf(stderr, "lumbra: %s\nTry 'lumbra --help'.\n", error.c_str());
        return 64;
    }
    if (options.m_ExportInput) {
        if (!ExportProtocolPdf(*options.m_ExportInput, *options.m_ExportOutput, error)) {
            std::fprintf(stderr, "lumbra: %s\n", error.c_str());
            return 1;
        }
        return 0;
    }
    CLumbraApp app(options);
    int result = application.exec();
    app.DestroyFrame();
    return result;
}
