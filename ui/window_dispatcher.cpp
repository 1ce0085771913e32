#include "ui/window_dispatcher.h"

#include <stop_token>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include "ui/qt_text.h"

namespace lumbra {

namespace {

QMessageBox::Icon BoxIcon(MsgIcon icon) {
    switch (icon) {
        case MsgIcon::kError:
            return QMessageBox::Critical;
        case MsgIcon::kWarning:
            return QMessageBox::Warning;
        case MsgIcon::kInformation:
            break;
    }
    return QMessageBox::Information;
}

// A box is at most about half the screen wide, and its label breaks a line
// wherever it may, inside "бит/сек." too. The label is made as wide as the
// text's widest line where the screen has room for it (what a box may take
// less its icon and margins), so that the lines of a message stay as the
// message has them.
void KeepLinesWhole(QMessageBox* pBox, const QString& text) {
    auto* pLabel = pBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    const QScreen* pScreen = QGuiApplication::primaryScreen();
    if (pLabel == nullptr || pScreen == nullptr) {
        return;
    }
    const int nScreen = pScreen->availableGeometry().width();
    const int nRoom = (nScreen <= 1024 ? nScreen : std::min(nScreen - 480, 1000)) - 150;
    const QFontMetrics metrics(pLabel->font());
    int nWidest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        nWidest = std::max(nWidest, metrics.horizontalAdvance(line) + 2);
    }
    pLabel->setMinimumWidth(std::min(nWidest, nRoom));
}

}  // namespace

CWindowDispatcher::CWindowDispatcher(IEngineHost& target, QWidget* pBoxParent)
    : m_Target(target), m_pBoxParent(pBoxParent) {}

CWindowDispatcher::~CWindowDispatcher() {
    Shutdown();
}

template <typename Fn>
void CWindowDispatcher::Post(Fn fn) {
    // Events posted to one object arrive in the order they were posted; this
    // object lives on the window thread.
    QMetaObject::invokeMethod(
        this,
        [this, fn = std::move(fn)]() mutable {
            if (!m_bShutDown.load()) {
                fn();
            }
        },
        Qt::QueuedConnection);
}

bool CWindowDispatcher::OnWindowThread() const {
    return QThread::currentThread() == thread();
}

void CWindowDispatcher::SetFieldCopies(const std::string& priborNo, const std::string& family) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_PriborNo = priborNo;
    m_Family = family;
}

std::string CWindowDispatcher::PriborNoText() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_PriborNo;
}

std::string CWindowDispatcher::FamilyText() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Family;
}

void CWindowDispatcher::SetStatusText(std::string_view text) {
    Post([this, t = std::string(text)] { m_Target.SetStatusText(t); });
}

void CWindowDispatcher::SetStatusColour(StatusColour colour) {
    Post([this, colour] { m_Target.SetStatusColour(colour); });
}

void CWindowDispatcher::SetLinkStatus(std::string_view text) {
    Post([this, t = std::string(text)] { m_Target.SetLinkStatus(t); });
}

void CWindowDispatcher::SetButtonText(std::string_view text) {
    Post([this, t = std::string(text)] { m_Target.SetButtonText(t); });
}

void CWindowDispatcher::EnablePortLists(bool bEnable) {
    Post([this, bEnable] { m_Target.EnablePortLists(bEnable); });
}

void CWindowDispatcher::ShowLocation(const std::string& path) {
    Post([this, path] { m_Target.ShowLocation(path); });
}

void CWindowDispatcher::SetOutOfTolCaption(std::string_view caption) {
    Post([this, t = std::string(caption)] { m_Target.SetOutOfTolCaption(t); });
}

void CWindowDispatcher::SetOutOfTolText(std::string_view text) {
    Post([this, t = std::string(text)] { m_Target.SetOutOfTolText(t); });
}

void CWindowDispatcher::ShowOutOfTol() {
    Post([this] { m_Target.ShowOutOfTol(); });
}

void CWindowDispatcher::HideOutOfTol() {
    Post([this] { m_Target.HideOutOfTol(); });
}

void CWindowDispatcher::CountdownProgress(int nSecondsLeft, int nSecondsTotal) {
    Post([this, nSecondsLeft, nSecondsTotal] {
        m_Target.CountdownProgress(nSecondsLeft, nSecondsTotal);
    });
}

QMessageBox* CWindowDispatcher::MakeBox(const Message& message) {
    const QString text = WidgetText(message.m_Text);
    auto* pBox = new QMessageBox(BoxIcon(message.m_Icon), WidgetText(message.m_Caption), text,
                                 QMessageBox::Ok, m_pBoxParent);
    KeepLinesWhole(pBox, text);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setWindowModality(Qt::ApplicationModal);
    return pBox;
}

void CWindowDispatcher::Show(const Message& message) {
    if (m_bShutDown.load()) {
        return;
    }
    if (OnWindowThread()) {
        QMessageBox* pBox = MakeBox(message);
        QPointer<QMessageBox> guard(pBox);
        m_ModalBoxes.push_back(guard);
        pBox->setAttribute(Qt::WA_DeleteOnClose, false);
        emit BoxOpened(pBox);
        pBox->exec();
        std::erase(m_ModalBoxes, guard);
        delete guard.data();
        return;
    }
    auto pPending = std::make_shared<CPendingBox>();
    pPending->m_Message = message;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Pending.push_back(pPending);
    }
    if (m_bShutDown.load()) {
        // Shutdown may have run between the test above and the list.
        Release(pPending);
        return;
    }
    // A stop of the run that shows the box ends it, as the operator's answer
    // would: the worker goes on at once, the box closes on the window thread.
    std::stop_callback onStop(message.m_Stop, [this, pPending] {
        Release(pPending);
        Post([pPending] {
            if (pPending->m_pBox) {
                pPending->m_pBox->close();
            }
        });
    });
    Post([this, pPending] { OpenQueuedBox(pPending); });
    WaitForOne(pPending->m_hDone, kInfinite);
}

void CWindowDispatcher::OpenQueuedBox(const std::shared_ptr<CPendingBox>& pPending) {
    if (pPending->m_hDone.IsSet()) {
        return;
    }
    QMessageBox* pBox = MakeBox(pPending->m_Message);
    pPending->m_pBox = pBox;
    // The worker goes on when the box ends; the window thread does not wait.
    connect(pBox, &QDialog::finished, this, [this, pPending] { Release(pPending); });
    pBox->show();
    emit BoxOpened(pBox);
}

void CWindowDispatcher::Release(const std::shared_ptr<CPendingBox>& pPending) {
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        std::erase(m_Pending, pPending);
    }
    pPending->m_hDone.Set();
}

void CWindowDispatcher::CloseOpenBoxes() {
    std::vector<std::shared_ptr<CPendingBox>> pending;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        pending = m_Pending;
    }
    for (const auto& p : pending) {
        Release(p);
        if (p->m_pBox) {
            p->m_pBox->close();
        }
    }
    for (const QPointer<QMessageBox>& pBox : m_ModalBoxes) {
        if (pBox) {
            pBox->done(QMessageBox::Ok);
        }
    }
}

void CWindowDispatcher::Shutdown() {
    m_bShutDown = true;
    CloseOpenBoxes();
}

}  // namespace lumbra
