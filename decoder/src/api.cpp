// The C entries. Every entry checks its player handle against the players
// that exist, so a null, stale or foreign handle is refused, not followed.
#include "mp3dec.h"
#include "player.h"

#include <cstring>
#include <mutex>
#include <new>
#include <set>

using mp3dec::Command;
using mp3dec::Form;
using mp3dec::Player;

// The opaque handle the C side holds. It owns one Player, built from a copy of the caller's
// notification target, and its address is what g_players records.
struct MP3_Player
{
    Player player;
    explicit MP3_Player(const MP3_NotificationTarget& target) : player(target) {}
};

namespace {

// Guards only the set below. Each entry locks it for the lookup alone, not for the call on the
// player that follows.
std::mutex g_playersMutex;
// Every handle that player_new has returned and player_delete has not yet taken back.
std::set<MP3_Player*> g_players;

bool alive(MP3_Player* p)
{
    std::lock_guard lock(g_playersMutex);
    // A null pointer is refused before the set is searched. Any other pointer is accepted only if
    // it is in the set.
    return p && g_players.count(p) != 0;
}

// Queues `command` after checking that `code` goes with `form`; a command
// that cannot be carried out is still queued, to be answered with its nack
// in order with the others.
int send(MP3_Player* p, int code, Form form, Command command)
{
    if (!alive(p))
        return MP3DEC_ERR_INVALID_PLAYER;
    command.code = code;
    // Empty for a code formOf does not know; otherwise the form that code must be sent with.
    const auto expected = mp3dec::formOf(code);
    // A refusal already set by the builder is kept, so INVALID_ARGUMENT wins over the other two.
    // For example, control_message_send_S with null text and an unknown code is refused as
    // INVALID_ARGUMENT.
    if (!command.refusal) {
        if (!expected)
            command.refusal = MP3DEC_ERR_UNKNOWN_COMMAND;
        else if (*expected != form)
            command.refusal = MP3DEC_ERR_WRONG_FORM;
    }
    // A refused command is passed on like any other, carrying its refusal.
    return p->player.send(std::move(command));
}

// `b` defaults to "", so the one-string forms pass a check on `a` alone. A null in either leaves
// both text slots untouched.
Command textCommand(const char* a, const char* b = "")
{
    Command c;
    if (!a || !b)
        c.refusal = MP3DEC_ERR_INVALID_ARGUMENT;
    else {
        c.text[0] = a;
        c.text[1] = b;
    }
    return c;
}

// Slots not given are zero: intCommand(5) fills value[] with 5, 0, 0, 0.
Command intCommand(int a, int b = 0, int c = 0, int d = 0)
{
    Command command;
    command.value[0] = a;
    command.value[1] = b;
    command.value[2] = c;
    command.value[3] = d;
    return command;
}

} // namespace

extern "C" {

MP3DEC_API int player_new(MP3_Player** player, const MP3_NotificationTarget* target)
{
    // The post callback is required. A target without one is refused before anything is allocated.
    if (!player || !target || !target->post)
        return MP3DEC_ERR_INVALID_ARGUMENT;
    // With nothrow, a failed allocation becomes an error code and no exception crosses the C
    // boundary.
    auto* p = new (std::nothrow) MP3_Player(*target);
    if (!p)
        return MP3DEC_ERR_NO_MEMORY;
    // A player that is not running is destroyed before it enters the set, and `*player` is left as
    // it was.
    if (!p->player.running()) {
        delete p;
        return MP3DEC_ERR_NO_MEMORY;
    }
    {
        std::lock_guard lock(g_playersMutex);
        g_players.insert(p);
    }
    *player = p;
    return MP3DEC_OK;
}

MP3DEC_API void player_delete(MP3_Player* player)
{
    {
        std::lock_guard lock(g_playersMutex);
        // Erasing under the lock makes a null handle, or a second delete of the same one, a no-op.
        // From that moment every other entry refuses the handle, while the object itself is
        // destroyed outside the lock.
        if (!player || g_players.erase(player) == 0)
            return;
    }
    delete player;
}

MP3DEC_API int player_set_priority(MP3_Player* player, int priority)
{
    return alive(player) ? player->player.setPriority(priority) : MP3DEC_ERR_INVALID_PLAYER;
}

MP3DEC_API int player_get_priority(MP3_Player* player)
{
    return alive(player) ? player->player.priority() : MP3DEC_ERR_INVALID_PLAYER;
}

MP3DEC_API const char* mp3dec_error_string(int code)
{
    switch (code) {
    case MP3DEC_OK:
        return "No error";
    case MP3DEC_ERR_INVALID_PLAYER:
        return "No such player";
    case MP3DEC_ERR_INVALID_ARGUMENT:
        return "An argument is missing or out of range";
    case MP3DEC_ERR_UNKNOWN_COMMAND:
        return "Unknown command";
    case MP3DEC_ERR_WRONG_FORM:
        return "The command was sent with the wrong arguments";
    case MP3DEC_ERR_NOT_SUPPORTED:
        return "The command is not supported by this player";
    case MP3DEC_ERR_NO_INPUT:
        return "No stream is open";
    case MP3DEC_ERR_OPEN_FAILED:
        return "The file cannot be opened";
    case MP3DEC_ERR_DECODE:
        return "The file cannot be decoded";
    case MP3DEC_ERR_OUTPUT:
        return "The audio output cannot be opened";
    case MP3DEC_ERR_QUEUE_FULL:
        return "Too many commands are waiting";
    case MP3DEC_ERR_NOT_FOUND:
        return "No environment value of that name";
    case MP3DEC_ERR_NOT_A_NOTIFICATION:
        return "Not a notification of this player";
    case MP3DEC_ERR_TRUNCATED:
        return "The file holds less audio than its header says";
    case MP3DEC_ERR_NO_MEMORY:
        return "Out of memory";
    default:
        return "Unknown error";
    }
}

// Answers 1 for `which` 0 and 0 for every other value.
MP3DEC_API int mp3dec_get_version(uint8_t which)
{
    switch (which) {
    case 0:
        return 1;
    case 1:
        return 0;
    case 2:
        return 0;
    default:
        return 0;
    }
}

MP3DEC_API int control_message_send_N(MP3_Player* player, int code)
{
    return send(player, code, Form::N, Command());
}

MP3DEC_API int control_message_send_P(MP3_Player* player, int code, const void* pointer)
{
    Command c;
    // Only the equaliser travels by pointer; its 64 bytes are copied now.
    if (!pointer)
        c.refusal = MP3DEC_ERR_INVALID_ARGUMENT;
    else if (code == MP3_CMD_SET_CODEC_EQUALIZER)
        std::memcpy(&c.equalizer, pointer, sizeof c.equalizer);
    return send(player, code, Form::P, std::move(c));
}

MP3DEC_API int control_message_send_S(MP3_Player* player, int code, const char* text)
{
    return send(player, code, Form::S, textCommand(text));
}

MP3DEC_API int control_message_send_SS(MP3_Player* player, int code, const char* text1,
                                       const char* text2)
{
    return send(player, code, Form::SS, textCommand(text1, text2));
}

MP3DEC_API int control_message_send_SI(MP3_Player* player, int code, const char* text, int value)
{
    Command c = textCommand(text);
    // Set even when textCommand has refused the text; the refusal still decides the answer.
    c.value[0] = value;
    return send(player, code, Form::SI, std::move(c));
}

MP3DEC_API int control_message_send_IPI(MP3_Player* player, int code, int value1, const void*,
                                        int value2)
{
    // No command of this form has a meaning here: the pointer is never read.
    return send(player, code, Form::IPI, intCommand(value1, value2));
}

MP3DEC_API int control_message_send_I(MP3_Player* player, int code, int value)
{
    return send(player, code, Form::I, intCommand(value));
}

MP3DEC_API int control_message_send_II(MP3_Player* player, int code, int value1, int value2)
{
    return send(player, code, Form::II, intCommand(value1, value2));
}

MP3DEC_API int control_message_send_III(MP3_Player* player, int code, int value1, int value2,
                                        int value3)
{
    return send(player, code, Form::III, intCommand(value1, value2, value3));
}

// A test build leaves this entry out to show that a library missing any
// entry is refused as a whole.
#ifndef MP3DEC_OMIT_SEND_IIII_FOR_TESTS
MP3DEC_API int control_message_send_IIII(MP3_Player* player, int code, int value1, int value2,
                                         int value3, int value4)
{
    return send(player, code, Form::IIII, intCommand(value1, value2, value3, value4));
}
#endif

MP3DEC_API long pcm_stream_write(MP3_Player* player, const int16_t* frames, long count)
{
    // The player's own result is passed through as a long. Only a refused handle gets
    // INVALID_PLAYER here.
    return alive(player) ? player->player.pcmWrite(frames, count) : MP3DEC_ERR_INVALID_PLAYER;
}

MP3DEC_API long pcm_stream_queued(MP3_Player* player)
{
    return alive(player) ? player->player.pcmQueued() : MP3DEC_ERR_INVALID_PLAYER;
}

MP3DEC_API int pcm_stream_clear(MP3_Player* player)
{
    if (!alive(player))
        return MP3DEC_ERR_INVALID_PLAYER;
    // A live player is always answered with OK; pcmClear returns nothing to report.
    player->player.pcmClear();
    return MP3DEC_OK;
}

MP3DEC_API int control_win32_params_to_message(MP3_Player* player, MP3_Message* msg,
                                               uint32_t message, uintptr_t wparam, intptr_t lparam)
{
    // Translation of the window message's parameters into `msg` is left to the player.
    return alive(player) ? player->player.toMessage(msg, message, wparam, lparam)
                         : MP3DEC_ERR_INVALID_PLAYER;
}

} // extern "C"
