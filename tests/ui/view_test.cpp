// The report view: HTML in Windows-1251 whatever the file is called, its
// location as "about:blank" or a "file:///" URL with percent escapes, no
// script run, nothing fetched from the network.

#include <QTcpServer>
#include <QWebEnginePage>
#include <QWebEngineSettings>

#include "documents/shown_file.h"
#include "platform/text.h"
#include "tests/ui/gui_test_main.h"
#include "tests/ui/window_fixture.h"
#include "ui/lumbra_view.h"
#include "ui/qt_text.h"

namespace lumbra::test {

namespace {

QString PlainText(CLumbraView& view) {
    return PagePlainText(view.page(), 5000).value_or(QString());
}

// Shows location and waits until the page has loaded.
bool ShowAndLoad(CLumbraView& view, const std::string& location) {
    bool bLoaded = false;
    auto connection =
        QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool) { bLoaded = true; });
    view.Show(location);
    const bool bOk = WaitUntil([&] { return bLoaded; }, 15000);
    QObject::disconnect(connection);
    return bOk;
}

}  // namespace

class CViewTest : public QObject {
    Q_OBJECT

  private slots:
    void init() {
        m_pEnv = std::make_unique<CWindowEnvironment>();
        m_pView = std::make_unique<CLumbraView>(nullptr);
        m_pView->resize(800, 600);
        m_pView->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_pView.get()));
    }
    void cleanup() {
        m_pView.reset();
        m_pEnv.reset();
    }

    void showsWindows1251HtmlWhateverTheName_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("temporary protocol") << "TempReport.tmp";
        QTest::newRow("stored protocol") << QStringLiteral("№7 M2 1-3-2006.htm");
        QTest::newRow("no extension") << "protocol";
    }
    void showsWindows1251HtmlWhateverTheName() {
        QFETCH(QString, name);
        const std::string dir = m_pEnv->Dir() + "/ОТК/1-3-2006";
        const std::string path = dir + "/" + name.toStdString();
        CTempEnvironment::WriteFile(
            path, "<HTML><BODY><B>ПРОТОКОЛ</B> зав. № 40512, Иванов</BODY></HTML>"_w);
        QVERIFY(ShowAndLoad(*m_pView, path));
        QCOMPARE(PlainText(*m_pView).trimmed(), QStringLiteral("ПРОТОКОЛ зав. № 40512, Иванов"));
        // The location: a file URL with escapes, which names the file again.
        const std::string location = m_pView->Location();
        QVERIFY2(location.rfind("file:///", 0) == 0, location.c_str());
        QVERIFY(location.find(' ') == std::string::npos);
        QVERIFY(location.find("%D0%9E") != std::string::npos);  // the "О" of ОТК
        std::string file;
        QVERIFY(ShownFileOfLocation(location, file));
        QCOMPARE(QString::fromStdString(file), QString::fromStdString(path));
        // A "file:///" URL shows the same file.
        QVERIFY(ShowAndLoad(*m_pView, location));
        QCOMPARE(m_pView->Location(), location);
    }

    void aboutBlankAndAMissingFile() {
        QVERIFY(ShowAndLoad(*m_pView, "about:blank"));
        QCOMPARE(m_pView->Location(), std::string("about:blank"));
        QCOMPARE(PlainText(*m_pView).trimmed(), QString());
        // A file that is not there: the browser's own error page, the
        // location still names the file.
        ShowAndLoad(*m_pView, m_pEnv->Dir() + "/gone.htm");
        QCOMPARE(QString::fromStdString(m_pView->Location()),
                 QUrl::fromLocalFile(QString::fromStdString(m_pEnv->Dir() + "/gone.htm"))
                     .toString(QUrl::FullyEncoded));
    }

    // A shown document runs no script and fetches nothing: not a picture
    // from the network, not another local file.
    void runsNoScriptAndLoadsNothingFromTheNetwork() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        int nConnections = 0;
        connect(&server, &QTcpServer::newConnection, [&] {
            ++nConnections;
            delete server.nextPendingConnection();
        });
        const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
        const std::string other = m_pEnv->Dir() + "/other.htm";
        CTempEnvironment::WriteFile(other, "<HTML>other</HTML>");
        const std::string page =
            "<HTML><HEAD><LINK rel=stylesheet href=\"" + url.toStdString() +
            "s.css\"></HEAD><BODY>text<SCRIPT>document.body.innerHTML='SCRIPT RAN';</SCRIPT>"
            "<IMG src=\"" +
            url.toStdString() + "p.png\"><IFRAME src=\"file://" + other +
            "\"></IFRAME><IFRAME src=\"" + url.toStdString() + "f.htm\"></IFRAME></BODY></HTML>";
        const std::string path = m_pEnv->Dir() + "/TempReport.tmp";
        CTempEnvironment::WriteFile(path, page);
        QVERIFY(ShowAndLoad(*m_pView, path));
        QTest::qWait(500);
        const QString text = PlainText(*m_pView);
        QVERIFY2(!text.contains("SCRIPT RAN"), qPrintable(text));
        QVERIFY(text.contains("text"));
        QCOMPARE(nConnections, 0);
        QVERIFY(!m_pView->page()->settings()->testAttribute(QWebEngineSettings::JavascriptEnabled));
    }

  private:
    std::unique_ptr<CWindowEnvironment> m_pEnv;
    std::unique_ptr<CLumbraView> m_pView;
};

}  // namespace lumbra::test

LUMBRA_GUI_TEST_MAIN(lumbra::test::CViewTest)
#include "view_test.moc"
