/*
 * Holds a block of bytes and moves it through a small binary stream format. Short strings are a
 * length byte followed by up to 255 bytes, integers are four bytes little-endian, and a
 * component's properties are a list of named, typed values ended by an empty name. TIncludeData
 * writes its one binary property as name, type byte, envelope length, then the block's own count
 * and bytes. ReadProperties reads the same layout back and checks the envelope against what the
 * block consumed. The formstream helpers write and read the component names and end marker around
 * these lists.
 */
#include "includedata.h"

#include "platform/errors.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

namespace {

constexpr char kBinaryValue = 10;

[[noreturn]] void throwReadError()
{
    throw EReadError(QStringLiteral("Stream read error"));
}

void writeAll(QIODevice& stream, const char* data, qint64 size)
{
    if (size > 0 && stream.write(data, size) != size)
        throw EInOutError(QStringLiteral("Stream write error"));
}

void writeInt32(QIODevice& stream, qint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    writeAll(stream, bytes, 4);
}

void readExact(QIODevice& stream, char* into, qint64 size)
{
    if (size > 0 && stream.read(into, size) != size)
        throwReadError();
}

qint32 readInt32(QIODevice& stream)
{
    char bytes[4];
    readExact(stream, bytes, 4);
    return qFromLittleEndian<qint32>(bytes);
}

// Bytes left in the stream, or -1 where the stream cannot say (a pipe).
qint64 bytesLeft(const QIODevice& stream)
{
    return stream.isSequential() ? -1 : stream.size() - stream.pos();
}

void writeShortString(QIODevice& stream, const QByteArray& text)
{
    // Text longer than 255 bytes is cut to 255, so the length byte and the bytes written agree.
    const char length = char(quint8(qMin<qsizetype>(text.size(), 255)));
    writeAll(stream, &length, 1);
    writeAll(stream, text.constData(), quint8(length));
}

QByteArray readShortString(QIODevice& stream)
{
    char length = 0;
    readExact(stream, &length, 1);
    // The length byte is read unsigned, so a byte of 200 means 200 bytes, not a negative size.
    QByteArray text(quint8(length), Qt::Uninitialized);
    readExact(stream, text.data(), text.size());
    return text;
}

} // namespace

void TPersistent::Assign(const TPersistent* source)
{
    // The base class copies nothing, and subclasses call it for sources they cannot take; a null
    // source is named "nil" in the message.
    throw EConvertError(
        QStringLiteral("Cannot assign a %1 to a %2")
            .arg(QLatin1String(source ? source->className() : "nil"), QLatin1String(className())));
}

TIncludedData& TIncludedData::operator=(const TIncludedData& other)
{
    Assign(&other);
    return *this;
}

void TIncludedData::Clear()
{
    m_data.reset();
    m_size = 0;
}

void TIncludedData::SetData(qint32 count, const void* bytes)
{
    // Without this check, Clear would free the very bytes that memcpy then reads.
    if (bytes == m_data.get() && count == m_size)
        return; // assigning an object to itself
    Clear();
    // A count of zero or below leaves the object empty.
    if (count <= 0)
        return;
    m_data = std::make_unique<char[]>(size_t(count));
    std::memcpy(m_data.get(), bytes, size_t(count));
    m_size = count;
}

void TIncludedData::Assign(const TPersistent* source)
{
    if (!source) {
        Clear();
        return;
    }
    if (auto* other = dynamic_cast<const TIncludedData*>(source)) {
        SetData(other->m_size, other->m_data.get());
        return;
    }
    TPersistent::Assign(source);
}

void TIncludedData::LoadFromFile(const QString& path)
{
    // Cleared first, so a missing file leaves an empty block without an error, and any failure
    // below leaves it empty too.
    Clear();
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw EInOutError(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    const qint64 length = file.size();
    // The size must fit the qint32 count that streams carry.
    if (length > std::numeric_limits<qint32>::max())
        throw EInOutError(QStringLiteral("File \"%1\" is too large to embed").arg(path));
    if (length <= 0)
        return;
    auto block = std::make_unique<char[]>(size_t(length));
    if (file.read(block.get(), length) != length)
        throw EInOutError(QStringLiteral("Read error on \"%1\". %2").arg(path, file.errorString()));
    m_data = std::move(block);
    m_size = qint32(length);
}

void TIncludedData::ReadData(QIODevice& stream)
{
    Clear();
    const qint32 count = readInt32(stream);
    if (count <= 0)
        return;
    // Never allocate from a count the stream cannot back.
    const qint64 left = bytesLeft(stream);
    // For a pipe the count cannot be checked in advance; a short stream is caught by readExact
    // instead.
    if (left >= 0 && count > left)
        throwReadError();
    auto block = std::make_unique<char[]>(size_t(count));
    readExact(stream, block.get(), count);
    m_data = std::move(block);
    m_size = count;
}

void TIncludedData::WriteData(QIODevice& stream) const
{
    writeInt32(stream, m_size);
    // An empty block writes a count of 0 and no bytes, since writeAll skips a size of zero.
    writeAll(stream, m_data.get(), m_size);
}

std::unique_ptr<QBuffer> TIncludeData::GetStream() const
{
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(GetData(), GetSize());
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

void TIncludeData::WriteProperties(QIODevice& stream) const
{
    if (IncludedData.HasData()) {
        writeShortString(stream, kPropertyName);
        writeAll(stream, &kBinaryValue, 1);
        // The envelope length also counts the payload's four-byte count: a 3-byte block is written
        // as length 7, count 3, then its 3 bytes.
        writeInt32(stream, IncludedData.size() + 4);
        IncludedData.WriteData(stream);
    }
    // A zero byte is the empty name that ends the property list.
    writeAll(stream, "", 1);
}

void TIncludeData::ReadProperties(QIODevice& stream)
{
    for (;;) {
        const QByteArray name = readShortString(stream);
        if (name.isEmpty())
            return;
        if (name != kPropertyName)
            throw EReadError(QStringLiteral("Error reading property %1: it does not exist")
                                 .arg(QString::fromLatin1(name)));
        char type = 0;
        readExact(stream, &type, 1);
        if (type != kBinaryValue)
            throw EReadError(QStringLiteral("Invalid property value"));
        const qint32 length = readInt32(stream);
        // On a sequential device pos() tells nothing useful, so the envelope check below is made
        // only for seekable streams.
        const qint64 start = stream.pos();
        IncludedData.ReadData(stream);
        // The envelope's length must match what the payload used.
        if (!stream.isSequential() && stream.pos() - start != length)
            throwReadError();
    }
}

namespace vimbo::formstream {

void writeComponentName(QIODevice& stream, const QByteArray& name)
{
    writeShortString(stream, name);
}

QByteArray readComponentName(QIODevice& stream)
{
    return readShortString(stream);
}

void writeEnd(QIODevice& stream)
{
    // A single zero byte reads back as an empty component name, which ends EmbeddedFiles::read.
    writeAll(stream, "", 1);
}

} // namespace vimbo::formstream
