/*
 * Opens a FLAC file read-only, learns from flacLayout where "fLaC" begins and where each metadata
 * block lies, and records the type byte of every block not kept as is. openSndfile then gives
 * libsndfile five static callbacks, with the view as their user data. Seek and tell move only
 * m_position, and read fetches bytes with pread at m_start plus that position. Each recorded type
 * byte that falls in a read is rewritten as padding in the buffer. open must succeed before
 * openSndfile is called.
 */
#include "flacview.h"

#include "sniff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace mp3dec {

namespace {

// The kinds of block libFLAC needs to decode and seek: the stream's
// description and the seek table. Padding needs no mask.
bool keptAsIs(int type)
{
    // Metadata block type codes as they appear in the low seven bits of a block header's first
    // byte.
    constexpr int kStreamInfo = 0, kPadding = 1, kSeekTable = 3;
    // 127 is no block at all but a damaged header; libFLAC is left to refuse it.
    constexpr int kInvalid = 127;
    return type == kStreamInfo || type == kPadding || type == kSeekTable || type == kInvalid;
}

constexpr unsigned char kPaddingType = 1;
constexpr unsigned char kLastBlockFlag = 0x80;

} // namespace

FlacView::~FlacView()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FlacView::open(const std::string& path)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    const FlacLayout layout = flacLayout(path);
    // A negative start from flacLayout is taken as 0, so the view then begins at the file's first
    // byte.
    m_start = std::max<int64_t>(layout.start, 0);
    for (const FlacBlock& block : layout.blocks) {
        if (!keptAsIs(block.type))
            m_masked.push_back(block.at - m_start);
    }
    return true;
}

SNDFILE* FlacView::openSndfile(SF_INFO& info)
{
    // One table is shared by every view; each callback finds its own view through the user-data
    // pointer.
    static SF_VIRTUAL_IO io = {&FlacView::length, &FlacView::seek, &FlacView::read,
                               &FlacView::write, &FlacView::tell};
    m_position = 0;
    return sf_open_virtual(&io, SFM_READ, &info, this);
}

sf_count_t FlacView::length(void* self)
{
    const auto* view = static_cast<FlacView*>(self);
    struct stat st
    {
    };
    // The file's size less m_start, never below zero, and 0 if fstat fails.
    return fstat(view->m_fd, &st) == 0 ? std::max<sf_count_t>(st.st_size - view->m_start, 0) : 0;
}

sf_count_t FlacView::seek(sf_count_t offset, int whence, void* self)
{
    auto* view = static_cast<FlacView*>(self);
    const sf_count_t base = whence == SEEK_CUR   ? view->m_position
                            : whence == SEEK_END ? length(self)
                                                 : 0;
    // Refuses only a position below zero: at position 10, SEEK_CUR with -11 returns -1. A position
    // past the end is allowed, and read there returns 0.
    if (offset < -base)
        return -1;
    view->m_position = base + offset;
    return view->m_position;
}

sf_count_t FlacView::read(void* into, sf_count_t count, void* self)
{
    auto* view = static_cast<FlacView*>(self);
    if (count <= 0)
        return 0;
    ssize_t got;
    do {
        // pread leaves the descriptor's offset alone and is retried when a signal interrupts it.
        got = ::pread(view->m_fd, into, size_t(count), off_t(view->m_start + view->m_position));
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    auto* bytes = static_cast<unsigned char*>(into);
    for (const int64_t at : view->m_masked) {
        // With position 100 and 50 bytes read, a masked byte at 120 is bytes[20].
        if (at >= view->m_position && at < view->m_position + got) {
            unsigned char& head = bytes[at - view->m_position];
            // The last-block flag is kept and the type becomes padding, so libFLAC skips the block
            // by its length.
            head = (head & kLastBlockFlag) | kPaddingType;
        }
    }
    view->m_position += got;
    return got;
}

sf_count_t FlacView::write(const void*, sf_count_t, void*)
{
    return 0; // read only
}

sf_count_t FlacView::tell(void* self)
{
    return static_cast<FlacView*>(self)->m_position;
}

} // namespace mp3dec
