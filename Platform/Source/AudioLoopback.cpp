// AudioLoopback: PulseAudio's asynchronous API on the capturing thread's own
// main loop. Waits turn the loop without blocking and sleep 10 ms between
// turns, so a stop request is seen within one turn.

#include "Platform/Source/AudioLoopback.hpp"

#include "Platform/Source/DynamicLibrary.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>

#include <chrono>
#include <thread>
#include <utility>

namespace Platform::AudioLoopback {

namespace {

using DynamicLibrary::Bind;
using Logic::MixFormat::kFailCode;

constexpr std::chrono::milliseconds kTurn{10};
// A server that accepted the connection answers far sooner than this.
constexpr std::chrono::seconds kAnswerLimit{2};
constexpr const char* kClientName = "Dravel";
constexpr const char* kStreamName = "Dravel music visualizer";

// PulseAudio's client library, loaded when a thread first opens the sound
// server rather than at the program's start: linked in, it and the dozen
// libraries it needs (sound file codecs among them) stood in the dynamic
// loader's way of every symbol the window libraries look up while the
// program starts. Loaded once for the process and never unloaded.
struct PulseLibrary {
  decltype(&::pa_context_connect) pa_context_connect = nullptr;
  decltype(&::pa_context_disconnect) pa_context_disconnect = nullptr;
  decltype(&::pa_context_errno) pa_context_errno = nullptr;
  decltype(&::pa_context_get_server_info) pa_context_get_server_info = nullptr;
  decltype(&::pa_context_get_sink_info_by_name) pa_context_get_sink_info_by_name = nullptr;
  decltype(&::pa_context_get_state) pa_context_get_state = nullptr;
  decltype(&::pa_context_new) pa_context_new = nullptr;
  decltype(&::pa_context_unref) pa_context_unref = nullptr;
  decltype(&::pa_frame_size) pa_frame_size = nullptr;
  decltype(&::pa_mainloop_free) pa_mainloop_free = nullptr;
  decltype(&::pa_mainloop_get_api) pa_mainloop_get_api = nullptr;
  decltype(&::pa_mainloop_iterate) pa_mainloop_iterate = nullptr;
  decltype(&::pa_mainloop_new) pa_mainloop_new = nullptr;
  decltype(&::pa_operation_cancel) pa_operation_cancel = nullptr;
  decltype(&::pa_operation_unref) pa_operation_unref = nullptr;
  decltype(&::pa_sample_spec_valid) pa_sample_spec_valid = nullptr;
  decltype(&::pa_stream_connect_record) pa_stream_connect_record = nullptr;
  decltype(&::pa_stream_disconnect) pa_stream_disconnect = nullptr;
  decltype(&::pa_stream_drop) pa_stream_drop = nullptr;
  decltype(&::pa_stream_get_state) pa_stream_get_state = nullptr;
  decltype(&::pa_stream_new) pa_stream_new = nullptr;
  decltype(&::pa_stream_peek) pa_stream_peek = nullptr;
  decltype(&::pa_stream_readable_size) pa_stream_readable_size = nullptr;
  decltype(&::pa_stream_set_overflow_callback) pa_stream_set_overflow_callback = nullptr;
  decltype(&::pa_stream_unref) pa_stream_unref = nullptr;
  decltype(&::pa_strerror) pa_strerror = nullptr;
};

// The library's functions, or null when it or one of them cannot be loaded.
const PulseLibrary* LoadPulseLibrary() {
  static const PulseLibrary* const loaded = []() -> const PulseLibrary* {
    void* handle = dlopen("libpulse.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static PulseLibrary api;
    const bool bound =
        Bind(handle, "pa_context_connect", api.pa_context_connect) &&
        Bind(handle, "pa_context_disconnect", api.pa_context_disconnect) &&
        Bind(handle, "pa_context_errno", api.pa_context_errno) &&
        Bind(handle, "pa_context_get_server_info", api.pa_context_get_server_info) &&
        Bind(handle, "pa_context_get_sink_info_by_name", api.pa_context_get_sink_info_by_name) &&
        Bind(handle, "pa_context_get_state", api.pa_context_get_state) &&
        Bind(handle, "pa_context_new", api.pa_context_new) &&
        Bind(handle, "pa_context_unref", api.pa_context_unref) &&
        Bind(handle, "pa_frame_size", api.pa_frame_size) &&
        Bind(handle, "pa_mainloop_free", api.pa_mainloop_free) &&
        Bind(handle, "pa_mainloop_get_api", api.pa_mainloop_get_api) &&
        Bind(handle, "pa_mainloop_iterate", api.pa_mainloop_iterate) &&
        Bind(handle, "pa_mainloop_new", api.pa_mainloop_new) &&
        Bind(handle, "pa_operation_cancel", api.pa_operation_cancel) &&
        Bind(handle, "pa_operation_unref", api.pa_operation_unref) &&
        Bind(handle, "pa_sample_spec_valid", api.pa_sample_spec_valid) &&
        Bind(handle, "pa_stream_connect_record", api.pa_stream_connect_record) &&
        Bind(handle, "pa_stream_disconnect", api.pa_stream_disconnect) &&
        Bind(handle, "pa_stream_drop", api.pa_stream_drop) &&
        Bind(handle, "pa_stream_get_state", api.pa_stream_get_state) &&
        Bind(handle, "pa_stream_new", api.pa_stream_new) &&
        Bind(handle, "pa_stream_peek", api.pa_stream_peek) &&
        Bind(handle, "pa_stream_readable_size", api.pa_stream_readable_size) &&
        Bind(handle, "pa_stream_set_overflow_callback", api.pa_stream_set_overflow_callback) &&
        Bind(handle, "pa_stream_unref", api.pa_stream_unref) &&
        Bind(handle, "pa_strerror", api.pa_strerror);
    if (bound) return &api;
    dlclose(handle);
    return nullptr;
  }();
  return loaded;
}

// Only reached through a system OpenAudioSystem made, so after the load.
const PulseLibrary& Pulse() { return *LoadPulseLibrary(); }

Logic::Unexpected<AudioError> Failure(int pulse_error, bool lost = false) {
  return Logic::Unexpected(AudioError{kFailCode, Pulse().pa_strerror(pulse_error), lost});
}

bool ContextGood(pa_context* context) { return context != nullptr && PA_CONTEXT_IS_GOOD(Pulse().pa_context_get_state(context)); }

// What the default sink tells of itself.
struct SinkFacts {
  std::string Monitor;
  uint32_t Rate = 0;
  uint8_t Channels = 0;
};

class PulseStream;

class PulseSystem final : public AudioSystem {
 public:
  explicit PulseSystem(pa_mainloop* loop) : loop_(loop) {}
  ~PulseSystem() override {
    DropContext();
    Pulse().pa_mainloop_free(loop_);
  }
  PulseSystem(const PulseSystem&) = delete;
  PulseSystem& operator=(const PulseSystem&) = delete;

  // A fresh, unconnected context; false when none can be made.
  bool MakeContext() {
    context_ = Pulse().pa_context_new(Pulse().pa_mainloop_get_api(loop_), kClientName);
    return context_ != nullptr;
  }

  AudioResult<std::string> ReadDefaultDeviceId() override { return ReadDefaultSink(std::stop_token{}); }
  AudioResult<std::unique_ptr<LoopbackStream>> OpenDefaultLoopback(std::stop_token stop) override;

  // One turn of the main loop, never blocking.
  void Iterate() { Pulse().pa_mainloop_iterate(loop_, 0, nullptr); }
  pa_context* Context() const { return context_; }
  // The context's failure: a connection that was up and dropped is "lost".
  Logic::Unexpected<AudioError> ContextFailure() const {
    return Failure(context_ ? Pulse().pa_context_errno(context_) : PA_ERR_CONNECTIONTERMINATED, was_ready_);
  }

  // Turns the loop until `done` holds, the context fails, `stop` is asked
  // or the answer takes too long.
  template <class Done>
  AudioResult<void> TurnUntil(Done done, const std::stop_token& stop) {
    const auto end = std::chrono::steady_clock::now() + kAnswerLimit;
    for (;;) {
      Iterate();
      if (done()) return {};
      if (!ContextGood(context_)) return ContextFailure();
      if (stop.stop_requested()) return Failure(PA_ERR_KILLED);
      if (std::chrono::steady_clock::now() > end) return Failure(PA_ERR_TIMEOUT);
      std::this_thread::sleep_for(kTurn);
    }
  }

 private:
  void DropContext() {
    if (context_ == nullptr) return;
    Pulse().pa_context_disconnect(context_);
    Pulse().pa_context_unref(context_);
    context_ = nullptr;
    was_ready_ = false;
  }

  AudioResult<void> Connect(const std::stop_token& stop) {
    if (ContextGood(context_) && Pulse().pa_context_get_state(context_) == PA_CONTEXT_READY) return {};
    // A context connects once: after a failure or a drop a new one is made.
    if (context_ == nullptr || Pulse().pa_context_get_state(context_) != PA_CONTEXT_UNCONNECTED) {
      DropContext();
      if (!MakeContext()) return Failure(PA_ERR_INTERNAL);
    }
    // The server named by PULSE_SERVER or the configuration; never one started for us.
    if (Pulse().pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      auto failure = ContextFailure();
      DropContext();
      return failure;
    }
    auto ready = TurnUntil([this] { return Pulse().pa_context_get_state(context_) == PA_CONTEXT_READY; }, stop);
    if (!ready) {
      DropContext();
      return Logic::Unexpected(std::move(ready).error());
    }
    was_ready_ = true;
    return {};
  }

  AudioResult<std::string> ReadDefaultSink(const std::stop_token& stop) {
    auto connected = Connect(stop);
    if (!connected) return Logic::Unexpected(std::move(connected).error());
    struct Answer {
      bool Done = false;
      std::optional<std::string> Sink;
    } answer;
    auto on_info = [](pa_context*, const pa_server_info* info, void* user) {
      auto* answer = static_cast<Answer*>(user);
      if (info != nullptr && info->default_sink_name != nullptr) answer->Sink = info->default_sink_name;
      answer->Done = true;
    };
    pa_operation* operation = Pulse().pa_context_get_server_info(context_, on_info, &answer);
    if (operation == nullptr) return ContextFailure();
    auto answered = TurnUntil([&answer] { return answer.Done; }, stop);
    Pulse().pa_operation_cancel(operation);  // Harmless once done; keeps a late answer away from `answer`.
    Pulse().pa_operation_unref(operation);
    if (!answered) return Logic::Unexpected(std::move(answered).error());
    if (!answer.Sink) return Failure(PA_ERR_NOENTITY);
    return std::move(*answer.Sink);
  }

  AudioResult<SinkFacts> ReadSink(const std::string& name, const std::stop_token& stop) {
    struct Answer {
      bool Done = false;
      std::optional<SinkFacts> Facts;
    } answer;
    auto on_sink = [](pa_context*, const pa_sink_info* info, int eol, void* user) {
      auto* answer = static_cast<Answer*>(user);
      if (eol != 0) {
        answer->Done = true;
        return;
      }
      if (info != nullptr && info->monitor_source_name != nullptr)
        answer->Facts = SinkFacts{info->monitor_source_name, info->sample_spec.rate, info->sample_spec.channels};
    };
    pa_operation* operation = Pulse().pa_context_get_sink_info_by_name(context_, name.c_str(), on_sink, &answer);
    if (operation == nullptr) return ContextFailure();
    auto answered = TurnUntil([&answer] { return answer.Done; }, stop);
    Pulse().pa_operation_cancel(operation);
    Pulse().pa_operation_unref(operation);
    if (!answered) return Logic::Unexpected(std::move(answered).error());
    if (!answer.Facts) return Failure(PA_ERR_NOENTITY);
    return std::move(*answer.Facts);
  }

  pa_mainloop* loop_;
  pa_context* context_ = nullptr;
  bool was_ready_ = false;  // The current context reached READY.
};

class PulseStream final : public LoopbackStream {
 public:
  PulseStream(PulseSystem& system, pa_stream* stream, std::string device, WaveFormat format)
      : system_(system), stream_(stream), device_(std::move(device)), format_(format) {
    Pulse().pa_stream_set_overflow_callback(stream_, &PulseStream::OnOverflow, this);
  }
  ~PulseStream() override {
    Pulse().pa_stream_set_overflow_callback(stream_, nullptr, nullptr);
    Pulse().pa_stream_disconnect(stream_);
    Pulse().pa_stream_unref(stream_);
  }
  PulseStream(const PulseStream&) = delete;
  PulseStream& operator=(const PulseStream&) = delete;

  const WaveFormat& Format() const override { return format_; }
  const std::string& DeviceId() const override { return device_; }

  AudioResult<std::optional<Packet>> NextPacket() override {
    if (Pulse().pa_stream_readable_size(stream_) == 0) system_.Iterate();
    if (!ContextGood(system_.Context())) return system_.ContextFailure();
    if (Pulse().pa_stream_get_state(stream_) != PA_STREAM_READY) return Failure(Pulse().pa_context_errno(system_.Context()));
    const void* data = nullptr;
    size_t bytes = 0;
    if (Pulse().pa_stream_peek(stream_, &data, &bytes) < 0) return Failure(Pulse().pa_context_errno(system_.Context()));
    if (bytes == 0) return std::optional<Packet>();
    peeked_ = true;
    Packet packet{static_cast<const std::byte*>(data), static_cast<uint32_t>(bytes / format_.BlockAlign), 0};
    // A hole in the record buffer is silence.
    if (data == nullptr) packet.Flags |= kPacketSilent;
    if (std::exchange(overflowed_, false)) packet.Flags |= kPacketDiscontinuity;
    return std::optional<Packet>(packet);
  }

  void ReleasePacket() override {
    if (std::exchange(peeked_, false)) Pulse().pa_stream_drop(stream_);
  }

 private:
  static void OnOverflow(pa_stream*, void* user) { static_cast<PulseStream*>(user)->overflowed_ = true; }

  PulseSystem& system_;
  pa_stream* stream_;
  const std::string device_;
  const WaveFormat format_;
  bool peeked_ = false;
  bool overflowed_ = false;  // The next packet follows lost data.
};

AudioResult<std::unique_ptr<LoopbackStream>> PulseSystem::OpenDefaultLoopback(std::stop_token stop) {
  auto sink = ReadDefaultSink(stop);
  if (!sink) return Logic::Unexpected(std::move(sink).error());
  auto facts = ReadSink(*sink, stop);
  if (!facts) return Logic::Unexpected(std::move(facts).error());
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, facts->Rate, facts->Channels};
  if (!Pulse().pa_sample_spec_valid(&spec)) return Failure(PA_ERR_NOTSUPPORTED);
  pa_stream* stream = Pulse().pa_stream_new(context_, kStreamName, &spec, nullptr);
  if (stream == nullptr) return ContextFailure();
  const uint32_t frame_bytes = static_cast<uint32_t>(Pulse().pa_frame_size(&spec));
  // A 100 ms buffer, handed over in 10 ms fragments.
  const pa_buffer_attr buffer{.maxlength = frame_bytes * (facts->Rate / 10),
                              .tlength = static_cast<uint32_t>(-1),
                              .prebuf = static_cast<uint32_t>(-1),
                              .minreq = static_cast<uint32_t>(-1),
                              .fragsize = frame_bytes * (facts->Rate / 100)};
  const WaveFormat format{.FormatTag = Logic::MixFormat::kFormatIeeeFloat,
                          .Channels = facts->Channels,
                          .SamplesPerSecond = facts->Rate,
                          .BitsPerSample = 32,
                          .BlockAlign = static_cast<uint16_t>(frame_bytes)};
  auto captured = std::make_unique<PulseStream>(*this, stream, *sink, format);
  // The stream stays on this monitor: a new default device is found by the
  // caller's device check, not by the server moving us.
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
  if (Pulse().pa_stream_connect_record(stream, facts->Monitor.c_str(), &buffer, flags) < 0) return ContextFailure();
  std::optional<int> stream_failure;
  auto ready = TurnUntil(
      [&] {
        const pa_stream_state_t state = Pulse().pa_stream_get_state(stream);
        if (!PA_STREAM_IS_GOOD(state)) stream_failure = Pulse().pa_context_errno(context_);
        return state == PA_STREAM_READY || stream_failure.has_value();
      },
      stop);
  if (!ready) return Logic::Unexpected(std::move(ready).error());
  if (stream_failure) return Failure(*stream_failure);
  return std::unique_ptr<LoopbackStream>(std::move(captured));
}

}  // namespace

AudioResult<std::unique_ptr<AudioSystem>> OpenAudioSystem() {
  if (LoadPulseLibrary() == nullptr)
    return Logic::Unexpected(AudioError{kFailCode, "The PulseAudio client library (libpulse.so.0) could not be loaded.", false});
  // Without a main loop and a context nothing can be captured on this thread.
  pa_mainloop* loop = Pulse().pa_mainloop_new();
  if (loop == nullptr) return Failure(PA_ERR_INTERNAL);
  auto system = std::make_unique<PulseSystem>(loop);
  if (!system->MakeContext()) return Failure(PA_ERR_INTERNAL);
  return std::unique_ptr<AudioSystem>(std::move(system));
}

}  // namespace Platform::AudioLoopback
