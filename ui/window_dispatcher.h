#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/event.h"
#include "platform/message_sink.h"
#include "procedure/engine_host.h"

class QMessageBox;
class QWidget;

// Carries every call of the engine's worker (and of the port's threads) onto
// the window thread, in the order the threads made them:
//  - updates (status, colour, link line, button, port lists, the report view,
//    the out-of-tolerance window, the countdown) are queued and return at once;
//  - a message box blocks its caller on an event that the box's end sets, or
//    the window's closing (Shutdown); never on a blocking call into the window
//    thread, which may be joining that very caller;
//  - the serial-number and surname texts are answered from copies that the
//    control pane keeps current, so a field read never waits for the window.
// On the window thread itself a message box is shown modally and returns when
// it is closed, as any modal box does.
//
// After Shutdown every later box returns at once and queued updates are
// dropped: the widgets they would touch are going away.

namespace lumbra {

class CWindowDispatcher : public QObject, public IEngineHost, public IMessageSink {
    Q_OBJECT

  public:
    // target carries the updates out on the window thread; boxes are shown
    // over pBoxParent's window.
    CWindowDispatcher(IEngineHost& target, QWidget* pBoxParent);
    ~CWindowDispatcher() override;

    // The control pane's fields, as the worker reads them (Windows-1251).
    void SetFieldCopies(const std::string& priborNo, const std::string& family);

    // Closes the boxes being shown, releases their callers and drops what
    // comes later. Window thread.
    void Shutdown();
    bool IsShutDown() const { return m_bShutDown.load(); }

    // IEngineHost, callable from any thread.
    void SetStatusText(std::string_view text) override;
    void SetStatusColour(StatusColour colour) override;
    void SetLinkStatus(std::string_view text) override;
    void SetButtonText(std::string_view text) override;
    void EnablePortLists(bool bEnable) override;
    std::string PriborNoText() override;
    std::string FamilyText() override;
    void ShowLocation(const std::string& path) override;
    void SetOutOfTolCaption(std::string_view caption) override;
    void SetOutOfTolText(std::string_view text) override;
    void ShowOutOfTol() override;
    void HideOutOfTol() override;
    void CountdownProgress(int nSecondsLeft, int nSecondsTotal) override;

    // IMessageSink, callable from any thread.
    void Show(const Message& message) override;

  signals:
    // A message box has been opened (for tests and for the keyboard focus).
    void BoxOpened(QMessageBox* pBox);

  private:
    struct CPendingBox {
        Message m_Message;
        CEvent m_hDone{CEvent::Reset::kManual};
        QPointer<QMessageBox> m_pBox;
    };

    // Runs fn on the window thread after everything queued before it.
    template <typename Fn>
    void Post(Fn fn);
    bool OnWindowThread() const;
    QMessageBox* MakeBox(const Message& message);
    void OpenQueuedBox(const std::shared_ptr<CPendingBox>& pPending);
    void Release(const std::shared_ptr<CPendingBox>& pPending);
    void CloseOpenBoxes();

    IEngineHost& m_Target;
    QPointer<QWidget> m_pBoxParent;
    std::atomic<bool> m_bShutDown{false};

    std::mutex m_Mutex;  // guards the copies and the pending boxes
    std::string m_PriborNo;
    std::string m_Family;
    std::vector<std::shared_ptr<CPendingBox>> m_Pending;
    std::vector<QPointer<QMessageBox>> m_ModalBoxes;  // window thread only
};

}  // namespace lumbra
