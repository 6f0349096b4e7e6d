// Callbacks that may fire off the GUI thread reach it through a queued call.
// The library delivers decoded messages on the GUI thread through its
// invoker; only the connect, which runs on a worker thread so a slow or
// unreachable host never freezes the window, reports its state and its
// failure from that thread.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <functional>
#include <tuple>
#include <type_traits>

namespace qordemo {

// Wraps Handler so that it always runs on Context's thread: directly when
// called there, else queued with copies of the arguments (so only callbacks
// whose arguments are values may go through it). Dropped when Context is
// gone by then.
template <typename... TArgs>
std::function<void(TArgs...)> OnGuiThread(
    QObject* Context, std::type_identity_t<std::function<void(TArgs...)>> Handler) {
  return [Context, Handler = std::move(Handler)](TArgs... Args) {
    if (QThread::currentThread() == Context->thread()) {
      Handler(Args...);
      return;
    }
    QMetaObject::invokeMethod(
        Context,
        [Handler, Copies = std::make_tuple(std::decay_t<TArgs>(Args)...)]() {
          std::apply(Handler, Copies);
        },
        Qt::QueuedConnection);
  };
}

}  // namespace qordemo
