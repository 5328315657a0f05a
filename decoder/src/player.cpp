/*
 * Runs a worker thread that plays one input at a time, either a decoded file (Source) or a PCM
 * stream that the host writes, and feeds it into an Output. Any thread calls send to queue a
 * command. The worker takes the queue in batches, serves each command with an ack or nack, tops up
 * the output, and posts position and time-code reports. Each notification is a heap Envelope
 * handed to the target's post callback; the host gives it back through toMessage to read it. Four
 * mutexes guard the state that other threads touch: the command queue, the host PCM buffer with
 * m_output, the set of posted envelopes, and the priority.
 */
#include "player.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace mp3dec {

namespace {

using Clock = std::chrono::steady_clock;

// Audio kept waiting in the output: enough to ride out a busy moment, short
// enough that an equaliser change is soon heard. (The volume is applied as
// the audio leaves the output, so it does not wait behind this.)
constexpr int kQueueMilliseconds = 120;
// Frames asked of the source per read; the decode buffer is sized at eight samples per frame of
// one chunk.
constexpr long kChunkFrames = 2048;
// When a position report falls this far behind, it jumps instead of
// listing every value (a custom range of millions of units).
constexpr int64_t kMaxStepsPerReport = 256;
// Rounds of newly arrived commands served before the output is fed again.
constexpr int kMaxServeRounds = 8;
// How long a start waits for the commands sent right after Play.
constexpr std::chrono::milliseconds kStartGrace(5);
// The most of the host's PCM stream kept waiting: a host that writes ahead
// of what is heard is told to wait rather than grow the queue without bound.
constexpr size_t kMaxPcmFrames = 2 * MP3DEC_PCM_RATE;

// The linear gain of a volume level (0..100, held to that range): the cube
// of its fraction, so that even steps of the level sound even. Files and
// the host's stream pass the one output, so one level sounds the same in both.
float levelGain(int level)
{
    // Example: level 50 gives 0.5 cubed, a gain of 0.125; level 150 is held to 100, a gain of 1;
    // level -5 gives 0.
    const double x = (level < 0 ? 0 : level > 100 ? 100 : level) / 100.0;
    return float(x * x * x);
}

} // namespace

// Groups a numeric code into one of the Form values; any code not listed here gives no value
// (std::nullopt).
std::optional<Form> formOf(int code)
{
    switch (code) {
    case 2:
    case 4:
    case 5:
    case 6:
    case 9:
    case 13:
    case 16:
    case 18:
    case 20:
    case 21:
    case 22:
    case 23:
    case 26:
    case 29:
    case 33:
    case 35:
    case 42:
    case 44:
    case 46:
    case 48:
    case 50:
    case 52:
    case 58:
    case 60:
    case 62:
    case 64:
    case 66:
    case 70:
    case 72:
        return Form::N;
    case 3:
    case 15:
    case 28:
    case 32:
    case 34:
    case 43:
    case 45:
    case 47:
    case 51:
    case 59:
    case 61:
    case 63:
    case 69:
    case 71:
    case 128:
        return Form::I;
    case 7:
        return Form::II;
    case 57:
        return Form::III;
    case 8:
    case 14:
    case 17:
    case 27:
    case 31:
    case 37:
    case 39:
    case 40:
    case 41:
    case 49:
        return Form::S;
    case 38:
        return Form::SS;
    case 11:
    case 12:
    case 24:
    case 25:
    case 36:
        return Form::SI;
    case 10:
    case 19:
    case 30:
        return Form::IPI;
    case 65:
        return Form::P;
    default:
        return std::nullopt;
    }
}

// The worker thread starts at once and runs run(); READY is posted only after that thread has
// created the Output.
Player::Player(const MP3_NotificationTarget& target) : m_target(target)
{
    m_buffer.resize(size_t(kChunkFrames) * 8);
    m_thread = SDL_CreateThread(
        [](void* self) {
            static_cast<Player*>(self)->run();
            return 0;
        },
        "mp3dec player", this);
}

// m_exit is set under the queue mutex so the worker's wait predicate cannot miss it. After the
// thread has finished (releasing the source and output and posting EXITED), any envelopes the host
// never collected through toMessage are freed.
Player::~Player()
{
    {
        std::lock_guard lock(m_queueMutex);
        m_exit = true;
    }
    m_wake.notify_one();
    SDL_WaitThread(m_thread, nullptr);
    std::lock_guard lock(m_postMutex);
    for (Envelope* e : m_posted)
        delete e;
}

// The send time is stamped for the first-buffer latency debug message. A command carrying a
// refusal is still queued, so its nack reaches the host in order with the other answers. The
// refusal is also returned at once. A full queue drops the command and it is never answered.
int Player::send(Command command)
{
    command.sent = Clock::now();
    const int refusal = command.refusal;
    {
        std::lock_guard lock(m_queueMutex);
        // A flood of commands is refused rather than queued without bound.
        if (m_queue.size() >= 4096)
            return MP3DEC_ERR_QUEUE_FULL;
        m_queue.push_back(std::move(command));
    }
    m_wake.notify_one();
    return refusal;
}

// Levels run from 1 to 7 and are stored under the priority mutex. If the worker's thread id is not
// known yet, run applies the stored level once it records the id.
int Player::setPriority(int priority)
{
    if (priority < 1 || priority > 7)
        return MP3DEC_ERR_INVALID_ARGUMENT;
    std::lock_guard lock(m_priorityMutex);
    m_priority = priority;
    applyPriority();
    return MP3DEC_OK;
}

// Example: level 7 gives nice -12, level 1 gives nice 12, and 4 gives 0. This acts on the worker
// thread only, through its kernel thread id.
void Player::applyPriority()
{
    // 4 is the normal priority; each step is four nice levels. Raising it
    // needs the right to; without that the thread simply keeps its priority.
    if (m_threadId)
        setpriority(PRIO_PROCESS, id_t(*m_threadId), (4 - m_priority) * 4);
}

// The message number and wparam must name this player, and lparam must be an envelope still in
// m_posted. Each envelope can be read once; a second call with the same lparam is rejected.
int Player::toMessage(MP3_Message* message, uint32_t number, uintptr_t wparam, intptr_t lparam)
{
    if (!message)
        return MP3DEC_ERR_INVALID_ARGUMENT;
    if (number != MP3DEC_NOTIFY_MESSAGE || wparam != reinterpret_cast<uintptr_t>(this))
        return MP3DEC_ERR_NOT_A_NOTIFICATION;
    std::lock_guard lock(m_postMutex);
    // Only what we posted is read: any other lparam is rejected untouched.
    auto* envelope = reinterpret_cast<Envelope*>(lparam);
    const auto it = m_posted.find(envelope);
    if (it == m_posted.end())
        return MP3DEC_ERR_NOT_A_NOTIFICATION;
    m_posted.erase(it);
    // This frees the previously delivered envelope and keeps this one, so the text and equaliser
    // pointers in the copied message stay valid until the next successful call.
    m_delivered.reset(envelope);
    *message = envelope->message;
    return MP3DEC_OK;
}

std::unique_ptr<Player::Envelope> Player::make(uint32_t code)
{
    auto envelope = std::make_unique<Envelope>();
    envelope->message.code = code;
    return envelope;
}

// A zero maskBit bypasses the notification mask; acks, nacks, READY and EXITED are posted that
// way.
void Player::post(std::unique_ptr<Envelope> envelope, uint32_t maskBit)
{
    if (maskBit && !(m_mask & maskBit))
        return;
    Envelope* raw = envelope.release();
    {
        std::lock_guard lock(m_postMutex);
        // The envelope is registered before the callback runs, so a host that calls toMessage
        // straight from the callback finds it.
        m_posted.insert(raw);
    }
    m_target.post(m_target.context, MP3DEC_NOTIFY_MESSAGE, reinterpret_cast<uintptr_t>(this),
                  reinterpret_cast<intptr_t>(raw));
}

void Player::ack(const Command& command)
{
    auto e = make(MP3_NOTIFY_ACK);
    e->message.data.ack.command = uint8_t(command.code);
    post(std::move(e), 0);
}

void Player::nack(const Command& command, int code)
{
    auto e = make(MP3_NOTIFY_NACK);
    e->message.data.nack.command = uint8_t(command.code);
    e->message.data.nack.code = int16_t(code);
    post(std::move(e), 0);
}

void Player::postState(uint32_t code, uint8_t state, uint32_t maskBit)
{
    auto e = make(code);
    e->message.data.state.state = state;
    post(std::move(e), maskBit);
}

// The text lives in the envelope, so the c_str pointer stays valid as long as the envelope does.
void Player::postText(uint32_t code, const std::string& text, uint32_t maskBit)
{
    auto e = make(code);
    e->text[0] = text;
    e->message.data.name.name = e->text[0].c_str();
    post(std::move(e), maskBit);
}

void Player::postError(uint8_t source, int code, const std::string& text)
{
    auto e = make(MP3_NOTIFY_ERROR);
    e->text[0] = text;
    e->message.data.error.source = source;
    e->message.data.error.code = int16_t(code);
    e->message.data.error.msg = e->text[0].c_str();
    post(std::move(e), MP3_NOTIFY_MASK_ERROR);
}

// Messages above the debug level are dropped before any envelope is allocated.
void Player::postDebug(uint8_t level, const std::string& text)
{
    if (m_debugLevel < level)
        return;
    auto e = make(MP3_NOTIFY_DEBUG);
    e->text[0] = text;
    e->message.data.debug.source = MP3_SOURCE_OUTPUT;
    e->message.data.debug.level = level;
    e->message.data.debug.msg = e->text[0].c_str();
    post(std::move(e), MP3_NOTIFY_MASK_DEBUG);
}

void Player::run()
{
    {
        std::lock_guard lock(m_priorityMutex);
        // Recorded under the same mutex setPriority uses, so a level set before the thread started
        // is applied here.
        m_threadId = long(syscall(SYS_gettid));
        applyPriority();
    }
    {
        std::lock_guard lock(m_pcmMutex);
        // Created under the PCM mutex because pcmQueued and pcmClear read m_output from host
        // threads.
        m_output = std::make_unique<Output>();
    }
    post(make(MP3_NOTIFY_READY), 0);
    for (;;) {
        std::deque<Command> batch;
        {
            std::unique_lock lock(m_queueMutex);
            const auto ready = [this] { return !m_queue.empty() || m_exit; };
            // While playing, or while a drain is pending, the wait times out so the output is
            // refilled and reports go out; otherwise it sleeps until a command arrives or exit is
            // set.
            if (m_state == State::Playing || m_drainUntil)
                m_wake.wait_for(lock, untilNextWork(), ready);
            else
                m_wake.wait(lock, ready);
            if (m_exit)
                break;
            // Takes every queued command at once and releases the lock before serving, so senders
            // are never blocked by slow commands.
            batch.swap(m_queue);
        }
        serve(batch);
        if (m_state == State::Playing)
            pump();
        // The flag is cleared either way. The device is unpaused only after pump has filled it,
        // and only if no command in the batch left the Playing state.
        if (std::exchange(m_startPending, false) && m_state == State::Playing)
            m_output->pause(false);
        report();
    }
    // The source and output are torn down before EXITED, which is the last notification.
    m_source.reset();
    {
        std::lock_guard lock(m_pcmMutex);
        m_output.reset();
    }
    post(make(MP3_NOTIFY_EXITED), 0);
}

void Player::serve(std::deque<Command>& batch)
{
    // Commands sent one after another (open, play, volume) arrive while the
    // first is served: take those too before any audio is made. A start
    // also waits a moment for the commands its sender issues right after
    // Play (the volume, the equaliser), which that thread may only get to
    // once this one has taken Play. A bounded number of rounds, so a stream
    // of commands cannot hold the output back.
    std::optional<Clock::time_point> graceEnd;
    for (int round = 0;; ++round) {
        for (Command& command : batch)
            handle(command);
        batch.clear();
        // Rounds 0 through kMaxServeRounds each serve a batch, so at most nine batches are served
        // per call.
        if (round == kMaxServeRounds)
            return;
        // The grace period is started once, and only for the first Play after a file is opened
        // (m_startGrace). Without it, later rounds take only commands already waiting.
        if (m_startPending && m_startGrace && !graceEnd)
            graceEnd = Clock::now() + kStartGrace;
        std::unique_lock lock(m_queueMutex);
        if (graceEnd)
            m_wake.wait_until(lock, *graceEnd, [this] { return !m_queue.empty() || m_exit; });
        if (m_exit || m_queue.empty())
            return;
        batch.swap(m_queue);
    }
}

// A preset refusal is answered first. Then the transport handler and the settings handler each
// claim the codes they know; any other code is refused as not supported. A drain's ack may come
// later, from report or closeInput.
void Player::handle(Command& command)
{
    if (command.refusal) {
        nack(command, command.refusal);
        return;
    }
    if (handleTransport(command) || handleSettings(command))
        return;
    nack(command, MP3DEC_ERR_NOT_SUPPORTED);
}

bool Player::handleTransport(Command& command)
{
    switch (command.code) {
    // Commands are served in order, so this ack tells the host that everything it sent earlier has
    // been served.
    case MP3_CMD_SYNCHRONIZE:
        ack(command);
        return true;
    // The pong, carrying the host's tag, is posted before the ack.
    case MP3_CMD_PING: {
        auto e = make(MP3_NOTIFY_PONG);
        e->message.data.pong.tag = uint32_t(command.value[0]);
        post(std::move(e), 0);
        ack(command);
        return true;
    }
    case MP3_CMD_INPUT_OPEN:
    case MP3_CMD_SET_INPUT_NAME:
        open(command);
        return true;
    case MP3_CMD_INPUT_CLOSE:
        // Posts Stopped if playback was not stopped. It is acked even when no input is open.
        closeInput(true);
        ack(command);
        return true;
    case MP3_CMD_INPUT_PCM_STREAM:
        openPcmStream(command);
        return true;
    case MP3_CMD_PLAY:
        play(command);
        return true;
    case MP3_CMD_PAUSE:
        // Pausing outside Playing changes nothing but is still acked.
        if (m_state == State::Playing) {
            m_output->pause(true);
            setState(State::Paused);
        }
        ack(command);
        return true;
    case MP3_CMD_STOP:
        // With a file, the seek clears the output and rewinds to frame 0. With the host's stream,
        // the frames it wrote are dropped.
        if (m_source)
            seekTo(0);
        else
            clearOutput();
        // The device is kept, paused, so that the next Play, of a file or of
        // the host's stream, is heard at once.
        m_output->pause(true);
        m_startPending = false;
        if (m_state != State::Stopped)
            setState(State::Stopped);
        ack(command);
        return true;
    case MP3_CMD_INPUT_SEEK: {
        // Example: offset 250 of range 1000 in a 441000-frame file seeks to frame 110250. An
        // offset of -5 goes to frame 0, and 1200 goes to the end.
        const int64_t offset = command.value[0], range = command.value[1];
        if (!m_source)
            return nack(command, MP3DEC_ERR_NO_INPUT), true;
        if (range <= 0)
            return nack(command, MP3DEC_ERR_INVALID_ARGUMENT), true;
        // Before the start is the start, beyond the end the end.
        const int64_t within = std::clamp<int64_t>(offset, 0, range);
        seekTo(std::min(m_source->totalFrames(), m_source->totalFrames() * within / range));
        if (m_state == State::Ended)
            setState(State::Paused); // the position is inside the stream again
        if (m_state == State::Playing) {
            // The run loop refills the output once the pending commands are served.
            m_firstBufferPending = true;
            m_firstBufferSince = command.sent;
        }
        ack(command);
        return true;
    }
    case MP3_CMD_OUTPUT_OPEN:
    case MP3_CMD_SET_OUTPUT_NAME:
        // The name is always stored. The device is reopened now only while playing with a device
        // open; otherwise the next openOutput uses the name.
        m_outputName = command.text[0];
        if (m_output->isOpen() && m_state == State::Playing) {
            std::string error;
            m_output->clear();
            if (!openOutput(error)) {
                setState(State::Paused);
                postError(MP3_SOURCE_OUTPUT, MP3DEC_ERR_OUTPUT, error);
                return nack(command, MP3DEC_ERR_OUTPUT), true;
            }
            // Decoding resumes at m_decoded, the frame after the last one queued into the old
            // device.
            if (m_source)
                seekTo(std::max<int64_t>(0, m_decoded));
            m_output->pause(false);
        }
        ack(command);
        return true;
    case MP3_CMD_OUTPUT_CLOSE:
        if (m_state == State::Playing)
            setState(State::Paused);
        if (m_output->isOpen() && m_source)
            seekTo(std::max<int64_t>(0, m_decoded - m_output->queuedFrames()));
        closeOutput();
        ack(command);
        return true;
    case MP3_CMD_OUTPUT_MUTE:
    case MP3_CMD_OUTPUT_UNMUTE:
        // Muting sets the gains to zero but keeps the stored levels, so unmuting restores them.
        m_muted = command.code == MP3_CMD_OUTPUT_MUTE;
        applyVolume();
        ack(command);
        return true;
    case MP3_CMD_OUTPUT_RESET:
        // Drop what waits in the output and go on from what was last heard.
        if (m_source && m_output->isOpen())
            seekTo(std::max<int64_t>(0, m_decoded - m_output->queuedFrames()));
        else if (m_pcmInput)
            clearOutput();
        ack(command);
        return true;
    case MP3_CMD_OUTPUT_DRAIN:
        // Only a file that is playing with audio still waiting is deferred. The ack comes once
        // everything decoded so far has been heard, when report sees it, or when the input closes.
        if (m_source && m_state == State::Playing && m_output->queuedFrames() > 0) {
            m_drainUntil = m_decoded;
            m_drainCommand = command;
        } else {
            ack(command);
        }
        return true;
    default:
        return false;
    }
}

bool Player::handleSettings(Command& command)
{
    // The reply is posted before the ack of the command that asked for it.
    auto answer = [&](std::unique_ptr<Envelope> e) {
        post(std::move(e), 0);
        ack(command);
        return true;
    };
    const int v = command.value[0];
    switch (command.code) {
    case MP3_CMD_SET_PLAYER_MODE:
        m_mode = v;
        ack(command);
        return true;
    case MP3_CMD_GET_PLAYER_MODE: {
        auto e = make(MP3_NOTIFY_PLAYER_MODE);
        e->message.data.mode.mode = m_mode;
        return answer(std::move(e));
    }
    case MP3_CMD_SET_PLAYER_ENVIRONMENT_INTEGER:
        // The environment is keyed by name. Setting a name replaces its value, whichever type it
        // held.
        m_environment[command.text[0]] = int32_t(command.value[0]);
        ack(command);
        return true;
    case MP3_CMD_SET_PLAYER_ENVIRONMENT_STRING:
        m_environment[command.text[0]] = command.text[1];
        ack(command);
        return true;
    case MP3_CMD_GET_PLAYER_ENVIRONMENT_INTEGER:
    case MP3_CMD_GET_PLAYER_ENVIRONMENT_STRING: {
        const auto it = m_environment.find(command.text[0]);
        if (it == m_environment.end())
            return nack(command, MP3DEC_ERR_NOT_FOUND), true;
        const bool wantInteger = command.code == MP3_CMD_GET_PLAYER_ENVIRONMENT_INTEGER;
        // Reading a value with the wrong type is refused rather than converted.
        if (wantInteger != std::holds_alternative<int32_t>(it->second))
            return nack(command, MP3DEC_ERR_INVALID_ARGUMENT), true;
        auto e = make(wantInteger ? MP3_NOTIFY_PLAYER_ENVIRONMENT_INTEGER
                                  : MP3_NOTIFY_PLAYER_ENVIRONMENT_STRING);
        // Copies go into the envelope's own strings so the pointers stay valid after the map
        // changes.
        e->text[0] = it->first;
        if (wantInteger) {
            e->message.data.environment_integer.name = e->text[0].c_str();
            e->message.data.environment_integer.value = std::get<int32_t>(it->second);
        } else {
            e->text[1] = std::get<std::string>(it->second);
            e->message.data.environment_string.name = e->text[0].c_str();
            e->message.data.environment_string.value = e->text[1].c_str();
        }
        return answer(std::move(e));
    }
    case MP3_CMD_UNSET_PLAYER_ENVIRONMENT:
        if (m_environment.erase(command.text[0]) == 0)
            return nack(command, MP3DEC_ERR_NOT_FOUND), true;
        ack(command);
        return true;
    case MP3_CMD_GET_INPUT_NAME:
        postText(MP3_NOTIFY_INPUT_NAME, m_inputName, 0);
        ack(command);
        return true;
    case MP3_CMD_GET_INPUT_MODULE:
    case MP3_CMD_GET_OUTPUT_MODULE: {
        auto e = make(command.code == MP3_CMD_GET_INPUT_MODULE ? MP3_NOTIFY_INPUT_MODULE
                                                               : MP3_NOTIFY_OUTPUT_MODULE);
        // The output module is reported as 0. The input module is the source's id, or -1 when no
        // file is open.
        e->message.data.module.id = int16_t(command.code == MP3_CMD_GET_OUTPUT_MODULE ? 0
                                            : m_source ? m_source->moduleId()
                                                       : -1);
        return answer(std::move(e));
    }
    case MP3_CMD_SET_INPUT_POSITION_RANGE:
        if (v < 0)
            return nack(command, MP3DEC_ERR_INVALID_ARGUMENT), true;
        // A range of 0 returns to the default, tenths of a second (see range()). Resetting
        // m_lastOffset makes the next report post the position in the new range.
        m_customRange = v;
        m_lastOffset = -1;
        ack(command);
        return true;
    case MP3_CMD_GET_INPUT_POSITION_RANGE: {
        auto e = make(MP3_NOTIFY_INPUT_POSITION_RANGE);
        e->message.data.range.range = int32_t(range());
        return answer(std::move(e));
    }
    case MP3_CMD_SET_INPUT_TIMECODE_GRANULARITY:
        if (v <= 0)
            return nack(command, MP3DEC_ERR_INVALID_ARGUMENT), true;
        m_granularityMs = uint32_t(v);
        // Resetting the last unit makes the next report post a time code at the new granularity.
        m_lastTimeUnit = -1;
        ack(command);
        return true;
    case MP3_CMD_GET_INPUT_TIMECODE_GRANULARITY: {
        auto e = make(MP3_NOTIFY_INPUT_TIMECODE_GRANULARITY);
        e->message.data.granularity.granularity = m_granularityMs;
        return answer(std::move(e));
    }
    case MP3_CMD_GET_OUTPUT_NAME:
        // An empty name, meaning the default device, is reported as "default".
        postText(MP3_NOTIFY_OUTPUT_NAME, m_outputName.empty() ? "default" : m_outputName, 0);
        ack(command);
        return true;
    case MP3_CMD_SET_OUTPUT_VOLUME: {
        // -1 leaves a field; anything else is held to 0..100, so a level
        // dragged beyond its control is silence or full level, never refused.
        const auto set = [](int& field, int value) {
            if (value != -1)
                field = std::clamp(value, 0, 100);
        };
        set(m_master, command.value[0]);
        set(m_pcmLevel, command.value[1]);
        set(m_balance, command.value[2]);
        applyVolume();
        ack(command);
        return true;
    }
    case MP3_CMD_GET_OUTPUT_VOLUME: {
        auto e = make(MP3_NOTIFY_OUTPUT_VOLUME);
        e->message.data.volume = {uint8_t(m_master), uint8_t(m_pcmLevel), uint8_t(m_balance)};
        return answer(std::move(e));
    }
    case MP3_CMD_GET_OUTPUT_CHANNELS: {
        auto e = make(MP3_NOTIFY_OUTPUT_CHANNELS);
        // Without a file open, 2 is reported.
        e->message.data.channels.channels = uint8_t(m_source ? m_source->channels() : 2);
        return answer(std::move(e));
    }
    case MP3_CMD_GET_OUTPUT_PORTS: {
        auto e = make(MP3_NOTIFY_OUTPUT_PORTS);
        e->message.data.ports.ports = 1;
        return answer(std::move(e));
    }
    case MP3_CMD_SET_CODEC_QUALITY:
        if (v < 0 || v > 255)
            return nack(command, MP3DEC_ERR_INVALID_ARGUMENT), true;
        m_quality = v;
        ack(command);
        return true;
    case MP3_CMD_GET_CODEC_QUALITY: {
        auto e = make(MP3_NOTIFY_CODEC_QUALITY);
        e->message.data.quality.quality = uint8_t(m_quality);
        return answer(std::move(e));
    }
    case MP3_CMD_SET_CODEC_EQUALIZER:
        // Stored here and pushed to the current source and processor; open applies it again to
        // every new file.
        m_equalizer = command.equalizer;
        applyEqualizer();
        ack(command);
        return true;
    case MP3_CMD_GET_CODEC_EQUALIZER: {
        auto e = make(MP3_NOTIFY_CODEC_EQUALIZER);
        e->equalizer = m_equalizer;
        e->message.data.equalizer.equalizer = &e->equalizer;
        return answer(std::move(e));
    }
    case MP3_CMD_SET_NOTIFICATION_MASK:
        // The mask is stored whole; it filters every notification posted with a nonzero mask bit.
        m_mask = uint32_t(v);
        ack(command);
        return true;
    case MP3_CMD_GET_NOTIFICATION_MASK: {
        auto e = make(MP3_NOTIFY_NOTIFICATION_MASK);
        e->message.data.mask.mask = m_mask;
        return answer(std::move(e));
    }
    case MP3_CMD_SET_DEBUG_LEVEL:
        if (v < 0 || v > 255)
            return nack(command, MP3DEC_ERR_INVALID_ARGUMENT), true;
        m_debugLevel = v;
        ack(command);
        return true;
    case MP3_CMD_GET_DEBUG_LEVEL: {
        auto e = make(MP3_NOTIFY_DEBUG_LEVEL);
        e->message.data.debug_level.level = uint8_t(m_debugLevel);
        return answer(std::move(e));
    }
    default:
        return false;
    }
}

void Player::open(Command& command)
{
    // The new file is opened before the current input is closed. A failure still closes the
    // current input, and posts Stopped if it was not stopped.
    SourceError error;
    std::unique_ptr<Source> source = openSource(command.text[0], error);
    if (!source) {
        closeInput(true); // nothing plays any more
        postError(MP3_SOURCE_INPUT, error.code, error.message);
        nack(command, error.code);
        return;
    }
    // Replacing a stream is no stop: a "stopped" here would reach the owner
    // after the new stream's Play and be answered as a stop of that one.
    closeInput(false);
    // Host frames are dropped too, since a file now owns the output.
    clearPcmFrames();
    m_source = std::move(source);
    m_inputName = command.text[0];
    m_freshStream = true;
    // The processor takes the new file's format; then the equaliser and volume are applied again
    // for the new source.
    m_pcm.configure(m_source->rate(), m_source->channels());
    applyEqualizer();
    applyVolume();
    m_decoded = 0;
    m_endOfInput = false;
    m_lastOffset = -1;
    m_lastTimeUnit = -1;
    postState(MP3_NOTIFY_INPUT_STATE, MP3_INPUT_STATE_OPEN, MP3_NOTIFY_MASK_STATE);
    postText(MP3_NOTIFY_STREAM_MIME_TYPE, m_source->mimeType(), MP3_NOTIFY_MASK_STREAM);
    auto duration = make(MP3_NOTIFY_STREAM_DURATION);
    duration->message.data.duration.duration =
        uint32_t((m_source->totalFrames() + m_source->rate() / 2) / m_source->rate());
    post(std::move(duration), MP3_NOTIFY_MASK_STREAM);
    auto parameters = make(MP3_NOTIFY_STREAM_PARAMETERS);
    // The bitrate is capped to fit the int16 field.
    parameters->message.data.stream_parameters = {uint32_t(m_source->rate()),
                                                  int16_t(std::min(m_source->bitrateKbps(), 32767)),
                                                  uint8_t(m_source->streamChannels())};
    post(std::move(parameters), MP3_NOTIFY_MASK_STREAM);
    if (!m_source->warning().empty())
        postError(MP3_SOURCE_INPUT, MP3DEC_ERR_TRUNCATED, m_source->warning());
    ack(command);
}

// With no input this does nothing, not even a Closed notification. With reportStop false, the
// state becomes Stopped silently. A pending drain is acked here. The output device stays open.
void Player::closeInput(bool reportStop)
{
    if (!hasInput())
        return;
    m_output->pause(true);
    m_output->clear();
    m_startPending = false;
    if (m_state != State::Stopped) {
        if (reportStop)
            setState(State::Stopped);
        else
            m_state = State::Stopped;
    }
    m_source.reset();
    if (m_pcmInput) {
        std::lock_guard lock(m_pcmMutex);
        m_pcmInput = false;
        m_pcmFrames.clear();
        m_pcmRead = 0;
    }
    m_inputName.clear();
    m_drainUntil.reset();
    if (m_drainCommand)
        ack(*std::exchange(m_drainCommand, std::nullopt));
    postState(MP3_NOTIFY_INPUT_STATE, MP3_INPUT_STATE_CLOSED, MP3_NOTIFY_MASK_STATE);
}

void Player::play(Command& command)
{
    // With no input, Play is refused. While already playing it is acked with no change.
    if (!hasInput())
        return nack(command, MP3DEC_ERR_NO_INPUT);
    if (m_state == State::Playing)
        return ack(command);
    std::string error;
    if (!openOutput(error)) {
        postError(MP3_SOURCE_OUTPUT, MP3DEC_ERR_OUTPUT, error);
        return nack(command, MP3DEC_ERR_OUTPUT);
    }
    // Playing after the end starts over from the beginning.
    if (m_state == State::Ended)
        seekTo(0);
    setState(State::Playing);
    // The output starts in the run loop, after the commands sent with this
    // one (the volume, the equaliser) have been served and the output filled:
    // playback begins with sound, at the level in effect.
    m_startPending = true;
    // The grace is granted only once per opened file; m_freshStream is used up here. The
    // first-buffer latency is measured only for files.
    m_startGrace = std::exchange(m_freshStream, false);
    m_firstBufferPending = m_source != nullptr;
    m_firstBufferSince = command.sent;
    ack(command);
}

bool Player::openOutput(std::string& error)
{
    const unsigned opened = m_output->opens();
    // A file sets the device format; otherwise the host stream's fixed format is used.
    const int rate = m_source ? m_source->rate() : MP3DEC_PCM_RATE;
    const int channels = m_source ? m_source->channels() : MP3DEC_PCM_CHANNELS;
    if (!m_output->ensure(rate, channels, m_outputName, error))
        return false;
    // Open is posted only when ensure actually opened a device; a kept device posts nothing.
    if (m_output->opens() != opened)
        postState(MP3_NOTIFY_OUTPUT_STATE, MP3_OUTPUT_STATE_OPEN, MP3_NOTIFY_MASK_STATE);
    return true;
}

void Player::closeOutput()
{
    const bool wasOpen = m_output->isOpen();
    m_output->close();
    if (wasOpen)
        postState(MP3_NOTIFY_OUTPUT_STATE, MP3_OUTPUT_STATE_CLOSED, MP3_NOTIFY_MASK_STATE);
}

void Player::seekTo(int64_t frame)
{
    m_output->clear();
    // If the seek fails, an error is posted and playback falls back to the start of the stream.
    if (!m_source->seek(frame)) {
        postError(MP3_SOURCE_INPUT, MP3DEC_ERR_DECODE, "Cannot seek in \"" + m_inputName + "\"");
        frame = 0;
        m_source->seek(0);
    }
    // The processor's state and the report marks are reset so the next report posts the new
    // position as a jump.
    m_pcm.reset();
    m_decoded = frame;
    m_endOfInput = false;
    m_lastOffset = -1;
    m_lastTimeUnit = -1;
}

void Player::pump()
{
    if (m_pcmInput)
        return pumpPcm();
    // Example: at 44100 Hz the output is kept at 5292 frames (120 ms). Each call reads at most 16
    // chunks of 2048 frames.
    const long target = long(int64_t(m_source->rate()) * kQueueMilliseconds / 1000);
    // A bounded amount per call, so commands and reports are served in
    // between even when the output takes audio faster than it plays.
    for (int chunk = 0; chunk < 16 && !m_endOfInput && m_output->queuedFrames() < target; ++chunk) {
        SourceError error;
        const long frames = m_source->read(m_buffer.data(), kChunkFrames, error);
        // A read error and a read of zero frames both end the input; only the error is reported.
        if (frames < 0) {
            postError(MP3_SOURCE_CODEC, error.code, error.message + " in \"" + m_inputName + "\"");
            m_endOfInput = true;
            break;
        }
        if (frames == 0) {
            m_endOfInput = true;
            break;
        }
        m_pcm.process(m_buffer.data(), frames);
        m_output->queue(m_buffer.data(), frames);
        m_decoded += frames;
        if (m_firstBufferPending) {
            m_firstBufferPending = false;
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                Clock::now() - m_firstBufferSince);
            postDebug(1, "first buffer queued " + std::to_string(us.count()) +
                             " us after the command");
        }
    }
    // Ended is entered only once the device has taken every frame. m_decoded is raised to the
    // total so the last report shows the full range.
    if (m_endOfInput && m_output->queuedFrames() == 0) {
        m_decoded = std::max<int64_t>(m_decoded, m_source->totalFrames());
        report();
        m_output->pause(true);
        setState(State::Ended);
    }
}

std::chrono::microseconds Player::untilNextWork() const
{
    // Sleep until the output needs more audio, or the next position or time
    // code is due, whichever comes first: few wake-ups, yet every report on time.
    using std::chrono::microseconds;
    if (m_pcmInput && m_state == State::Playing)
        return microseconds(10000); // a tenth of what the output keeps waiting
    if (!m_source || m_state != State::Playing)
        return microseconds(5000);
    // An output that empties at once gets no sleep, so it is refilled right away.
    if (m_output->queuedFrames() == 0 && !m_endOfInput)
        return microseconds(0); // an output that takes everything at once
    const int64_t rate = m_source->rate();
    const int64_t queued = m_output->queuedFrames();
    const int64_t heard = m_decoded - queued;
    // Refill as soon as one chunk fits, keeping most of the queue as a margin
    // against a late wake-up.
    int64_t frames =
        m_endOfInput ? queued : queued - (rate * kQueueMilliseconds / 1000 - kChunkFrames);
    const int64_t total = std::max<int64_t>(1, m_source->totalFrames());
    const int64_t r = range();
    if (m_lastOffset >= 0 && m_lastOffset < r)
        frames = std::min(frames, int64_t((__int128)(m_lastOffset + 1) * total / r + 1) - heard);
    if (m_lastTimeUnit >= 0)
        frames = std::min(frames, (m_lastTimeUnit + 1) * m_granularityMs * rate / 1000 - heard);
    // Converted to microseconds and held between 1 and 20 ms.
    return microseconds(std::clamp<int64_t>(frames * 1000000 / rate, 1000, 20000));
}

uint32_t Player::range() const
{
    if (m_customRange > 0)
        return uint32_t(m_customRange);
    if (!m_source)
        return 1;
    // Tenths of a second, rounded up, and at least 1. Example: 441001 frames at 44100 Hz gives
    // 101.
    const int64_t tenths = (m_source->totalFrames() * 10 + m_source->rate() - 1) / m_source->rate();
    return uint32_t(std::clamp<int64_t>(tenths, 1, UINT32_MAX));
}

void Player::report()
{
    if (!m_source)
        return;
    const int64_t total = std::max<int64_t>(1, m_source->totalFrames());
    // Heard is what was decoded minus what still waits in the output, held within the stream.
    const int64_t heard = std::clamp<int64_t>(m_decoded - m_output->queuedFrames(), 0, total);
    const uint32_t r = range();
    // Example: 22050 heard of 441000 frames with range 100 is offset 5.
    const int64_t offset = std::min<int64_t>(r, int64_t((__int128)heard * r / total));
    if (offset != m_lastOffset) {
        // Every value once while playback moves forward; a jump otherwise.
        int64_t from = offset;
        // Forward moves of at most kMaxStepsPerReport post every skipped value. A backward move,
        // the first report or a longer jump posts only the new offset.
        if (m_lastOffset >= 0 && offset > m_lastOffset &&
            offset - m_lastOffset <= kMaxStepsPerReport)
            from = m_lastOffset + 1;
        for (int64_t o = from; o <= offset; ++o) {
            auto e = make(MP3_NOTIFY_INPUT_POSITION);
            e->message.data.position = {uint32_t(o), r};
            post(std::move(e), MP3_NOTIFY_MASK_POSITION);
        }
        m_lastOffset = offset;
    }
    const int64_t ms = heard * 1000 / m_source->rate();
    const int64_t unit = ms / m_granularityMs;
    if (unit != m_lastTimeUnit) {
        m_lastTimeUnit = unit;
        const int64_t at = unit * m_granularityMs;
        auto e = make(MP3_NOTIFY_INPUT_TIMECODE);
        // Example: at 3723450 ms the time code is 1 h 2 min 3 s and 45 hundredths. The hours are
        // capped at 255.
        e->message.data.timecode = {uint8_t(std::min<int64_t>(at / 3600000, 255)),
                                    uint8_t(at / 60000 % 60), uint8_t(at / 1000 % 60),
                                    uint8_t(at % 1000 / 10)};
        post(std::move(e), MP3_NOTIFY_MASK_TIMECODE);
    }
    // A pending drain is acked once the mark is heard, or once playback is no longer Playing.
    if (m_drainUntil && (heard >= *m_drainUntil || m_state != State::Playing)) {
        m_drainUntil.reset();
        ack(*std::exchange(m_drainCommand, std::nullopt));
    }
}

void Player::applyVolume()
{
    // Both levels are multiplied after the cube curve. Example: master 50 with PCM level 100 gives
    // 0.125.
    const float master = m_muted ? 0.0f : levelGain(m_master) * levelGain(m_pcmLevel);
    // Balance 50 gives full gain to both channels. Balance 75 gives a left gain of 0.5 and a right
    // gain of 1; balance 0 gives a right gain of 0.
    const float left = std::min(1.0f, (100 - m_balance) / 50.0f);
    const float right = std::min(1.0f, m_balance / 50.0f);
    m_output->setGains(master * left, master * right);
}

void Player::applyEqualizer()
{
    float gains[2][32];
    for (int band = 0; band < 32; ++band) {
        const auto factor = [](int8_t v) {
            // Each step is 0.15 dB, held to ±80 steps, so ±12 dB at most. Example: 20 steps is 3
            // dB, a factor of about 1.41; 0 is exactly 1.
            return v == 0 ? 1.0f : float(std::pow(10.0, std::clamp<int>(v, -80, 80) * 0.15 / 20.0));
        };
        gains[0][band] = factor(m_equalizer.left[band]);
        gains[1][band] = factor(m_equalizer.right[band]);
    }
    const bool decoderEqualises = m_source && m_source->setEqualizer(gains);
    // The second argument is true when the source accepted the gains, or when no file is open.
    m_pcm.setEqualizer(gains, decoderEqualises || !m_source);
}

void Player::setState(State state)
{
    // The state always changes here; only the notification is skipped for the host stream.
    m_state = state;
    // The host drives its own stream and knows its state; an owner that
    // listens for the states of files is not told of it.
    if (m_pcmInput)
        return;
    const uint8_t code = state == State::Stopped   ? MP3_PLAYER_STATE_STOPPED
                         : state == State::Playing ? MP3_PLAYER_STATE_PLAYING
                         : state == State::Paused  ? MP3_PLAYER_STATE_PAUSED
                                                   : MP3_PLAYER_STATE_EOS;
    postState(MP3_NOTIFY_PLAYER_STATE, code, MP3_NOTIFY_MASK_STATE);
}

} // namespace mp3dec

namespace mp3dec {

void Player::openPcmStream(Command& command)
{
    // A value of 0 closes the host stream, if that is the input. A value of 1 opens it. Any other
    // value is refused.
    if (command.value[0] != 0 && command.value[0] != 1)
        return nack(command, MP3DEC_ERR_INVALID_ARGUMENT);
    if (command.value[0] == 0) {
        if (m_pcmInput)
            closeInput(true);
        return ack(command);
    }
    // Reopening an open stream is only acked. A new stream gets no start grace and stays stopped
    // until the host sends Play.
    if (!m_pcmInput) {
        // As a new file replaces the last one: no "stopped" for what it replaces.
        closeInput(false);
        {
            std::lock_guard lock(m_pcmMutex);
            // Set under the PCM mutex because pcmQueued and pcmClear read it from host threads.
            m_pcmInput = true;
        }
        m_inputName.clear();
        m_freshStream = false;
        applyVolume();
        postState(MP3_NOTIFY_INPUT_STATE, MP3_INPUT_STATE_OPEN, MP3_NOTIFY_MASK_STATE);
    }
    ack(command);
}

void Player::pumpPcm()
{
    // The output is topped up to kQueueMilliseconds of the host rate. The copy is limited to what
    // the host has written.
    const long target = long(MP3DEC_PCM_RATE) * kQueueMilliseconds / 1000;
    std::lock_guard lock(m_pcmMutex);
    const long waiting = long((m_pcmFrames.size() - m_pcmRead) / MP3DEC_PCM_CHANNELS);
    const long frames = std::min(waiting, target - m_output->queuedFrames());
    if (frames <= 0)
        return;
    m_output->queue(m_pcmFrames.data() + m_pcmRead, frames);
    // Consumed samples are only skipped here; pcmWrite erases them from the buffer when it next
    // runs.
    m_pcmRead += size_t(frames) * MP3DEC_PCM_CHANNELS;
}

// The host's waiting frames are dropped only while its stream is the input; the output is cleared
// in every case.
void Player::clearOutput()
{
    std::lock_guard lock(m_pcmMutex);
    if (m_pcmInput) {
        m_pcmFrames.clear();
        m_pcmRead = 0;
    }
    m_output->clear();
}

void Player::clearPcmFrames()
{
    std::lock_guard lock(m_pcmMutex);
    m_pcmFrames.clear();
    m_pcmRead = 0;
}

// Consumed samples are compacted first, then at most kMaxPcmFrames frames are kept waiting. The
// return value is the number of frames taken, which can be fewer than count, or 0 when the buffer
// is full. Example: 100 frames of room with 500 offered takes 100.
long Player::pcmWrite(const int16_t* frames, long count)
{
    if (!frames || count < 0)
        return MP3DEC_ERR_INVALID_ARGUMENT;
    long taken;
    {
        std::lock_guard lock(m_pcmMutex);
        m_pcmFrames.erase(m_pcmFrames.begin(), m_pcmFrames.begin() + std::ptrdiff_t(m_pcmRead));
        m_pcmRead = 0;
        const long waiting = long(m_pcmFrames.size() / MP3DEC_PCM_CHANNELS);
        taken = std::clamp<long>(long(kMaxPcmFrames) - waiting, 0, count);
        m_pcmFrames.insert(m_pcmFrames.end(), frames, frames + taken * MP3DEC_PCM_CHANNELS);
    }
    // Wakes the worker so the new frames reach the output without waiting for the next timeout.
    m_wake.notify_one();
    return taken;
}

long Player::pcmQueued()
{
    std::lock_guard lock(m_pcmMutex);
    // The frames still in the buffer, plus those in the output while the host stream is the input.
    long frames = long((m_pcmFrames.size() - m_pcmRead) / MP3DEC_PCM_CHANNELS);
    if (m_pcmInput && m_output)
        frames += m_output->queuedFrames();
    return frames;
}

// The output is cleared only while the host stream is the input, so a playing file is left alone.
void Player::pcmClear()
{
    std::lock_guard lock(m_pcmMutex);
    m_pcmFrames.clear();
    m_pcmRead = 0;
    if (m_pcmInput && m_output)
        m_output->clear();
}

} // namespace mp3dec
