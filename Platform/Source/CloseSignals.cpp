// CloseSignals: one GLib Unix signal source per signal on the default main context.

#include "Platform/Source/CloseSignals.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <csignal>

namespace Platform::CloseSignals {

namespace {

constexpr int kCloseSignals[] = {SIGTERM, SIGINT, SIGHUP};

struct Watch {
  CloseSignals::Handler* Handler;
  int Signal;
};

gboolean OnSignal(gpointer data) {
  const auto* watch = static_cast<const Watch*>(data);
  (*watch->Handler)(watch->Signal);
  return G_SOURCE_CONTINUE;
}

void ReleaseWatch(gpointer data) { delete static_cast<Watch*>(data); }

}  // namespace

CloseSignals::CloseSignals(Handler handler) : handler_(std::make_unique<Handler>(std::move(handler))) {
  for (const int signal : kCloseSignals) {
    GSource* source = g_unix_signal_source_new(signal);
    g_source_set_callback(source, OnSignal, new Watch{handler_.get(), signal}, ReleaseWatch);
    sources_.push_back(g_source_attach(source, nullptr));
    g_source_unref(source);  // The context holds it now.
  }
}

CloseSignals::~CloseSignals() {
  // GLib puts the default action back once a signal's last source is gone.
  for (const unsigned id : sources_) g_source_remove(id);
}

}  // namespace Platform::CloseSignals
