// The component's hidden-window procedure: posted messages in, events out.
#include "mp3decplayer.h"

namespace {

// Reads a library string as UTF-8. A null pointer gives an empty QString instead of reaching
// fromUtf8.
QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Calls an event only when a handler is set, because calling an empty std::function would throw
// std::bad_function_call. Arguments are forwarded as given, so an lvalue such as the decoded
// record reaches a handler by reference.
template <typename Event, typename... Args> void raise(const Event& event, Args&&... args)
{
    if (event)
        event(std::forward<Args>(args)...);
}

// Shared by the input, output and codec module-info codes. The id and device count pass as they
// are, and the name and description go through text.
void raiseModuleInfo(const TNotifyModuleInfoEvent& event, TMp3DecPlayer* sender,
                     const MP3_ModuleInfo& info)
{
    raise(event, sender, info.id, info.nb_devices, text(info.name), text(info.description));
}

// Shared by the three device-info codes. The module id, index and flags pass unchanged, and both
// strings go through text.
void raiseDeviceInfo(const TNotifyDeviceInfoEvent& event, TMp3DecPlayer* sender,
                     const MP3_DeviceInfo& info)
{
    raise(event, sender, info.module_id, info.index, info.flags, text(info.name),
          text(info.description));
}

// Shared by the input and output filter-info codes; only the id and the converted name are passed.
void raiseFilterInfo(const TNotifyFilterInfoEvent& event, TMp3DecPlayer* sender,
                     const MP3_FilterInfo& info)
{
    raise(event, sender, info.id, text(info.name));
}

} // namespace

// Runs on the GUI thread for each posted message. Every path returns 0, so the result carries
// nothing; the events raised are what matter. A decoded message raises OnNotifyMessage first and
// then at most one specific event.
qintptr TMp3DecPlayer::NotificationWndProc(quint32 Message, quintptr WParam, qintptr LParam)
{
    if (Message < kFirstNotificationMessage)
        return 0; // the platform's own messages: nothing of ours
    MP3_Message record{};
    // A nonzero decode result, including the -1 returned when no player exists, drops the message
    // before any event, even OnNotifyMessage.
    if (DecodeNotification(Message, WParam, LParam, record) != 0)
        return 0;
    // OnNotifyMessage takes the record as a non-const reference, so a handler that edits it
    // changes what DispatchNotification reads next.
    raise(OnNotifyMessage, this, record);
    DispatchNotification(record);
    return 0;
}

int TMp3DecPlayer::DecodeNotification(quint32 message, quintptr wparam, qintptr lparam,
                                      MP3_Message& record)
{
    // Without a player handle there is nothing to decode against, so the message is refused.
    if (!FPlayer)
        return -1;
    return m_entries.params_to_message(FPlayer, &record, message, wparam, lparam);
}

void TMp3DecPlayer::DispatchNotification(const MP3_Message& Msg)
{
    // Each case reads only the group of d named for its code.
    const auto& d = Msg.data;
    switch (Msg.code) {
    case MP3_NOTIFY_READY:
        // READY and EXITED carry no data, so only the sender is passed.
        raise(OnNotifyReady, this);
        break;
    case MP3_NOTIFY_ACK:
        raise(OnNotifyAck, this, d.ack.command);
        break;
    case MP3_NOTIFY_NACK:
        raise(OnNotifyNack, this, d.nack.command, d.nack.code);
        break;
    case MP3_NOTIFY_PONG:
        raise(OnNotifyPong, this, d.pong.tag);
        break;
    case MP3_NOTIFY_EXITED:
        raise(OnNotifyExited, this);
        break;
    case MP3_NOTIFY_PLAYER_STATE:
        // The state is handed on as an int, which is the type the player-state event expects.
        raise(OnNotifyPlayerState, this, int(d.state.state));
        break;
    case MP3_NOTIFY_PLAYER_MODE:
        raise(OnNotifyPlayerMode, this, int(d.mode.mode));
        break;
    case MP3_NOTIFY_PLAYER_ENVIRONMENT_INTEGER:
        raise(OnNotifyPlayerEnvironmentInteger, this, text(d.environment_integer.name),
              int(d.environment_integer.value));
        break;
    case MP3_NOTIFY_PLAYER_ENVIRONMENT_STRING:
        raise(OnNotifyPlayerEnvironmentString, this, text(d.environment_string.name),
              text(d.environment_string.value));
        break;
    case MP3_NOTIFY_INPUT_STATE:
        raise(OnNotifyInputState, this, int(d.state.state));
        break;
    case MP3_NOTIFY_INPUT_NAME:
        raise(OnNotifyInputName, this, text(d.name.name));
        break;
    case MP3_NOTIFY_INPUT_CAPS:
        raise(OnNotifyInputCaps, this, d.caps.caps);
        break;
    case MP3_NOTIFY_INPUT_POSITION:
        // Offset and range go out as a pair, and the handler works out the place from them. For
        // example, offset 300 of range 1000 is three tenths of the way.
        raise(OnNotifyInputPosition, this, d.position.offset, d.position.range);
        break;
    case MP3_NOTIFY_INPUT_POSITION_RANGE:
        raise(OnNotifyInputPositionRange, this, int(d.range.range));
        break;
    case MP3_NOTIFY_INPUT_TIMECODE:
        raise(OnNotifyInputTimecode, this, d.timecode.hours, d.timecode.minutes, d.timecode.seconds,
              d.timecode.fractions);
        break;
    case MP3_NOTIFY_INPUT_TIMECODE_GRANULARITY:
        raise(OnNotifyInputTimecodeGranularity, this, d.granularity.granularity);
        break;
    case MP3_NOTIFY_INPUT_MODULE:
        raise(OnNotifyInputModule, this, d.module.id);
        break;
    case MP3_NOTIFY_INPUT_MODULE_INFO:
        raiseModuleInfo(OnNotifyInputModuleInfo, this, d.module_info);
        break;
    case MP3_NOTIFY_INPUT_DEVICE_INFO:
        raiseDeviceInfo(OnNotifyInputDeviceInfo, this, d.device_info);
        break;
    case MP3_NOTIFY_INPUT_FILTER_INFO:
        raiseFilterInfo(OnNotifyInputFilterInfo, this, d.filter_info);
        break;
    case MP3_NOTIFY_OUTPUT_STATE:
        raise(OnNotifyOutputState, this, int(d.state.state));
        break;
    case MP3_NOTIFY_OUTPUT_NAME:
        raise(OnNotifyOutputName, this, text(d.name.name));
        break;
    case MP3_NOTIFY_OUTPUT_CAPS:
        raise(OnNotifyOutputCaps, this, d.caps.caps);
        break;
    case MP3_NOTIFY_OUTPUT_VOLUME:
        // The only code that carries all three volume values. The balance and level codes below
        // each read one field of the same d.volume group.
        raise(OnNotifyOutputVolume, this, d.volume.master_level, d.volume.pcm_level,
              d.volume.balance);
        break;
    case MP3_NOTIFY_OUTPUT_BALANCE:
        raise(OnNotifyOutputBalance, this, d.volume.balance);
        break;
    case MP3_NOTIFY_OUTPUT_PCM_LEVEL:
        raise(OnNotifyOutputPcmLevel, this, d.volume.pcm_level);
        break;
    case MP3_NOTIFY_OUTPUT_MASTER_LEVEL:
        raise(OnNotifyOutputMasterLevel, this, d.volume.master_level);
        break;
    case MP3_NOTIFY_OUTPUT_CHANNELS:
        raise(OnNotifyOutputChannels, this, d.channels.channels);
        break;
    case MP3_NOTIFY_OUTPUT_PORTS:
        // Converted explicitly to quint32, the type the ports event expects.
        raise(OnNotifyOutputPorts, this, quint32(d.ports.ports));
        break;
    case MP3_NOTIFY_OUTPUT_MODULE:
        raise(OnNotifyOutputModule, this, d.module.id);
        break;
    case MP3_NOTIFY_OUTPUT_MODULE_INFO:
        raiseModuleInfo(OnNotifyOutputModuleInfo, this, d.module_info);
        break;
    case MP3_NOTIFY_OUTPUT_DEVICE_INFO:
        raiseDeviceInfo(OnNotifyOutputDeviceInfo, this, d.device_info);
        break;
    case MP3_NOTIFY_OUTPUT_FILTER_INFO:
        raiseFilterInfo(OnNotifyOutputFilterInfo, this, d.filter_info);
        break;
    case MP3_NOTIFY_STREAM_MIME_TYPE:
        raise(OnNotifyStreamMimeType, this, text(d.name.name));
        break;
    case MP3_NOTIFY_STREAM_DURATION:
        raise(OnNotifyStreamDuration, this, d.duration.duration);
        break;
    case MP3_NOTIFY_STREAM_PARAMETERS:
        raise(OnNotifyStreamParameters, this, d.stream_parameters.frequency,
              d.stream_parameters.bitrate, d.stream_parameters.nb_channels);
        break;
    case MP3_NOTIFY_STREAM_PROPERTIES:
        raise(OnNotifyStreamProperties, this, d.stream_properties.nb_properties,
              d.stream_properties.properties);
        break;
    // Quality and equaliser come before the three codec-module codes.
    case MP3_NOTIFY_CODEC_QUALITY:
        raise(OnNotifyCodecQuality, this, d.quality.quality);
        break;
    case MP3_NOTIFY_CODEC_EQUALIZER:
        // The equaliser arrives as a pointer while the event takes a reference, so a null pointer
        // raises nothing.
        if (d.equalizer.equalizer)
            raise(OnNotifyCodecEqualizer, this, *d.equalizer.equalizer);
        break;
    case MP3_NOTIFY_CODEC_MODULE:
        raise(OnNotifyCodecModule, this, d.module.id);
        break;
    case MP3_NOTIFY_CODEC_MODULE_INFO:
        raiseModuleInfo(OnNotifyCodecModuleInfo, this, d.module_info);
        break;
    case MP3_NOTIFY_CODEC_DEVICE_INFO:
        raiseDeviceInfo(OnNotifyCodecDeviceInfo, this, d.device_info);
        break;
    case MP3_NOTIFY_NOTIFICATION_MASK:
        raise(OnNotifyNotificationMask, this, d.mask.mask);
        break;
    case MP3_NOTIFY_DEBUG_LEVEL:
        raise(OnNotifyDebugLevel, this, d.debug_level.level);
        break;
    case MP3_NOTIFY_PROGRESS:
        raise(OnNotifyProgress, this, d.progress.source, d.progress.code, d.progress.value,
              text(d.progress.msg));
        break;
    case MP3_NOTIFY_DEBUG:
        raise(OnNotifyDebug, this, d.debug.source, d.debug.level, text(d.debug.msg));
        break;
    case MP3_NOTIFY_ERROR:
        raise(OnNotifyError, this, d.error.source, d.error.code, text(d.error.msg));
        break;
    default:
        break; // 96 to 99, below 73, above 123: only OnNotifyMessage
    }
}
