/*
 * Events are serialised on the emitting thread, joined into one shared string under the mutex, and
 * handed to the page as a single message from a GLib timeout. The first event of a batch arms the
 * timeout; later ones only add to the text.
 */
#include "platform/linux/shell/web_event_sink.h"

#include "platform/linux/shell/page_scripts.h"

namespace drovanta::linux_shell {
namespace {

constexpr auto kFrameInterval = std::chrono::milliseconds(16);

}  // namespace

void WebEventSink::emit(const std::string& event, Json payload) {
  Json item = Json::array({event, std::move(payload)});
  // JSON is valid script source; bytes that are not UTF-8 are replaced rather than thrown on.
  std::string text = item.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::lock_guard guard(mutex_);
  if (!pending_.empty()) pending_.push_back(',');
  pending_ += text;
  if (scheduled_) return;
  scheduled_ = true;
  // An event 5 ms after the last flush waits 11 ms; one after 16 ms or more gets a zero delay.
  auto since_last = std::chrono::steady_clock::now() - last_flush_;
  auto delay =
      since_last >= kFrameInterval
          ? std::chrono::milliseconds(0)
          : std::chrono::duration_cast<std::chrono::milliseconds>(kFrameInterval - since_last);
  g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
                     &WebEventSink::flush_now, this, nullptr);
}

gboolean WebEventSink::flush_now(gpointer self) {
  static_cast<WebEventSink*>(self)->deliver_pending();
  return G_SOURCE_REMOVE;
}

void WebEventSink::deliver_pending() {
  std::string batch;
  {
    std::lock_guard guard(mutex_);
    // Taken out under the lock so that the page call runs without holding up emitters.
    batch.swap(pending_);
    scheduled_ = false;
    last_flush_ = std::chrono::steady_clock::now();
  }
  // Without a view the batch is dropped, not kept for later.
  if (view_ == nullptr || batch.empty()) return;
  post_to_page(view_, "{\"events\":[" + batch + "]}");
}

}  // namespace drovanta::linux_shell
