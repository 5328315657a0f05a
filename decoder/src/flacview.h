// A FLAC file as libsndfile is shown it, read through libsndfile's virtual
// input: from its "fLaC" on, and with every metadata block that holds no
// part of the audio's description presented as padding.
//
// libFLAC, asked by libsndfile for every block, parses pictures, comments
// and cue sheets, and refuses the whole stream when one of them is damaged
// (a picture claiming more bytes than its block holds, say), though the audio
// is whole. Shown as padding, those blocks are skipped unread: a damaged
// picture costs the picture, never the track. Only the type byte of each
// such block's header differs from the file; the file itself is never written.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mp3dec {

class FlacView
{
public:
    FlacView() = default;
    FlacView(const FlacView&) = delete;
    FlacView& operator=(const FlacView&) = delete;
    ~FlacView();

    // Opens the file and finds its blocks; false, with errno set, when it cannot be opened.
    bool open(const std::string& path);
    // A libsndfile handle reading the view from its start; null when libsndfile refuses it.
    SNDFILE* openSndfile(SF_INFO& info);

private:
    static sf_count_t length(void* self);
    static sf_count_t seek(sf_count_t offset, int whence, void* self);
    static sf_count_t read(void* into, sf_count_t count, void* self);
    static sf_count_t write(const void* from, sf_count_t count, void* self);
    static sf_count_t tell(void* self);

    int m_fd = -1;
    int64_t m_start = 0;           // where "fLaC" lies in the file
    int64_t m_position = 0;        // in the view: 0 is "fLaC"
    std::vector<int64_t> m_masked; // in the view: type bytes shown as padding
};

} // namespace mp3dec
