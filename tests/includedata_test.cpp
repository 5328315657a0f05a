/*
 * Tests the stored form of embedded data. TIncludedData writes a little-endian 32-bit byte count
 * and then the bytes, and reads the same layout back. It refuses any count the stream cannot hold.
 * TIncludeData wraps that block in a property list holding one named binary property,
 * "IncludedData.Data", closed by a zero byte. EmbeddedFiles reads such components from the
 * executable's resource and must write them back out byte for byte, while
 * writeEmbeddedFileIfMissing puts a component on disk only where no file exists yet.
 */
#include "platform/errors.h"
#include "shell/embeddedfiles.h"
#include "shell/includedata.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace vimbo;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty file
// compare alike.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Four bytes, lowest first, as the count prefix is stored: le32(9) gives 09 00 00 00.
QByteArray le32(qint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

// Copies exactly size() bytes, so zero bytes inside the block are kept and a size of 0 gives an
// empty array.
QByteArray bytesOf(const TIncludedData& d)
{
    return QByteArray(d.data(), d.size());
}

TEST(IncludedData, WriteThenReadGivesTheSameBytes)
{
    // The cases are an empty block, a lone zero byte, four bytes ending in a zero, and 70000
    // bytes, which is more than a 16-bit count could hold.
    const QByteArray cases[] = {QByteArray(), QByteArray(1, '\0'), QByteArray("MZ\x90\x00", 4),
                                QByteArray(70000, '\xAB')};
    for (const QByteArray& original : cases) {
        SCOPED_TRACE(original.size());
        TIncludedData source;
        source.SetData(qint32(original.size()), original.constData());
        EXPECT_EQ(source.IsEmpty(), original.isEmpty());
        EXPECT_EQ(source.HasData(), !original.isEmpty());

        QBuffer stream;
        stream.open(QIODevice::ReadWrite);
        source.WriteData(stream);
        // The stream must hold the count and then the bytes and nothing more; for the empty case
        // that is just four zero bytes.
        EXPECT_EQ(stream.data(), le32(qint32(original.size())) + original);

        TIncludedData copy;
        // The copy is preloaded so that the read has to replace what was there rather than add to
        // it.
        copy.SetData(3, "old");
        stream.seek(0);
        copy.ReadData(stream);
        EXPECT_EQ(copy.size(), original.size());
        EXPECT_EQ(bytesOf(copy), original);
        // The read must consume exactly four count bytes plus the payload.
        EXPECT_TRUE(stream.atEnd());
    }
}

TEST(IncludedData, ZeroOrNegativeCountReadsEmptyAndConsumesOnlyTheCount)
{
    // A negative count is read as no data, just as zero is.
    for (qint32 count : {0, -5}) {
        QBuffer stream;
        stream.setData(le32(count) + "next");
        stream.open(QIODevice::ReadOnly);
        TIncludedData d;
        // The block is preloaded to show that such a read clears it.
        d.SetData(2, "xy");
        d.ReadData(stream);
        EXPECT_TRUE(d.IsEmpty());
        EXPECT_EQ(d.data(), nullptr);
        // Only the four count bytes are consumed, which leaves "next" for whatever reads on.
        EXPECT_EQ(stream.pos(), 4);
    }
    TIncludedData d;
    // A negative size given to SetData also leaves the block empty, whatever the pointer holds.
    d.SetData(-1, "ignored");
    EXPECT_TRUE(d.IsEmpty());
}

TEST(IncludedData, CountBeyondTheStreamIsARefusedReadNotAnAllocation)
{
    // 0x7fffffff is the largest count; it must be refused by comparing it with the bytes left in
    // the stream, before any buffer of that size is made.
    for (qint32 count : {10, 0x7fffffff}) {
        QBuffer stream;
        stream.setData(le32(count) + "short");
        stream.open(QIODevice::ReadOnly);
        TIncludedData d;
        EXPECT_THROW(d.ReadData(stream), EReadError);
        // A refused read leaves the block empty.
        EXPECT_TRUE(d.IsEmpty());
    }
    QBuffer tooShortForCount;
    // Two bytes are not enough even for the four-byte count.
    tooShortForCount.setData("\x01\x00", 2);
    tooShortForCount.open(QIODevice::ReadOnly);
    TIncludedData d;
    EXPECT_THROW(d.ReadData(tooShortForCount), EReadError);
}

TEST(IncludedData, AssignCopiesClearsOrRefuses)
{
    TIncludedData a;
    a.SetData(3, "abc");
    TIncludedData b;
    b.Assign(&a);
    EXPECT_EQ(bytesOf(b), "abc");
    EXPECT_NE(b.data(), a.data()); // a copy, not a share
    // Assigning a block to itself keeps its bytes.
    b.Assign(&b);
    EXPECT_EQ(bytesOf(b), "abc");
    // A null source clears the target.
    b.Assign(nullptr);
    EXPECT_TRUE(b.IsEmpty());

    // Any TPersistent that is not a TIncludedData is refused with EConvertError, and the message
    // names both classes through className().
    struct TOther : TPersistent
    {
        const char* className() const override { return "TOther"; }
    } other;
    try {
        a.Assign(&other);
        FAIL();
    } catch (const EConvertError& e) {
        EXPECT_EQ(e.message(), "Cannot assign a TOther to a TIncludedData");
    }
}

TEST(IncludedData, LoadFromFile)
{
    QTemporaryDir dir;
    TIncludedData d;
    d.SetData(1, "x");
    // A file that cannot be opened empties the block instead of throwing.
    d.LoadFromFile(dir.filePath("missing.bin"));
    EXPECT_TRUE(d.IsEmpty());

    QFile f(dir.filePath("file.bin"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The leading zero bytes show that the load is binary and keeps all ten bytes.
    f.write("\x00\x01\x02payload", 10);
    f.close();
    d.LoadFromFile(f.fileName());
    EXPECT_EQ(bytesOf(d), QByteArray("\x00\x01\x02payload", 10));
}

TEST(IncludeData, PropertyEnvelopeIsByteExact)
{
    TIncludeData component;
    QBuffer empty;
    empty.open(QIODevice::ReadWrite);
    component.WriteProperties(empty);
    // The lone zero byte is the marker that ends the property list.
    EXPECT_EQ(empty.data(), QByteArray(1, '\0')) << "an empty object stores no property";

    component.IncludedData.SetData(5, "hello");
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    component.WriteProperties(stream);
    // Worked layout for "hello": the length byte 17 and the 17-character name, the value kind 10,
    // the envelope size 9 (the 4-byte count plus 5 bytes), the inner count 5 and the bytes, and
    // then the zero that ends the list.
    const QByteArray expected = QByteArray(1, char(17)) + "IncludedData.Data" +
                                QByteArray(1, char(10)) + le32(9) + le32(5) + "hello" +
                                QByteArray(1, '\0');
    EXPECT_EQ(stream.data(), expected);

    TIncludeData read;
    stream.seek(0);
    read.ReadProperties(stream);
    EXPECT_EQ(bytesOf(read.IncludedData), "hello");

    TIncludeData stillEmpty;
    empty.seek(0);
    stillEmpty.ReadProperties(empty);
    EXPECT_TRUE(stillEmpty.IncludedData.IsEmpty());

    // GetStream hands back the bytes in a stream already at its start.
    auto copy = component.GetStream();
    EXPECT_EQ(copy->pos(), 0);
    EXPECT_EQ(copy->readAll(), "hello");
}

TEST(IncludeData, DamagedPropertyListsAreRefused)
{
    // Each case breaks one part of the layout shown in the test above, and the read must throw
    // EReadError rather than go on.
    const QByteArray name = QByteArray(1, char(17)) + "IncludedData.Data";
    const struct
    {
        const char* why;
        QByteArray stream;
    } cases[] = {
        {"unknown property",
         QByteArray(1, char(4)) + "Left" + QByteArray(1, char(10)) + le32(4) + le32(0)},
        {"not a binary value",
         name + QByteArray(1, char(2)) + le32(4) + le32(0) + QByteArray(1, '\0')},
        {"envelope longer than payload",
         name + QByteArray(1, char(10)) + le32(50) + le32(1) + "x" + QByteArray(1, '\0')},
        {"truncated payload", name + QByteArray(1, char(10)) + le32(104) + le32(100) + "abc"},
        {"no end of list", name + QByteArray(1, char(10)) + le32(5) + le32(1) + "x"},
    };
    // "envelope longer than payload" claims 50 where only 4 + 1 = 5 bytes follow. "truncated
    // payload" is consistent at 104 = 4 + 100 but holds only 3 bytes. "no end of list" lacks the
    // closing zero.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        QBuffer stream;
        stream.setData(c.stream);
        stream.open(QIODevice::ReadOnly);
        TIncludeData component;
        EXPECT_THROW(component.ReadProperties(stream), EReadError);
    }
}

TEST(EmbeddedFiles, ExecutableCarriesTheLibraryAndBothFonts)
{
    // The components are read from the executable's own resource.
    const EmbeddedFiles files = EmbeddedFiles::fromExecutable();
    const auto bytes = [](const TIncludeData& c) { return QByteArray(c.GetData(), c.GetSize()); };
    EXPECT_EQ(bytes(files.DecoderData), readFile(VIMBO_DECODER_LIBRARY));
    EXPECT_EQ(bytes(files.FontData1), readFile(VIMBO_ASSETS "/fonts/Vimbo_font1.ttf"));
    EXPECT_EQ(bytes(files.FontData2), readFile(VIMBO_ASSETS "/fonts/Vimbo_font2.ttf"));
    // readFile yields an empty array on failure, so this size check keeps the comparisons above
    // from passing with both sides empty.
    EXPECT_GT(files.DecoderData.GetSize(), 1000);

    // What is read back writes out as the same resource stream.
    QFile resource(":/vimbo/TVimboForm.res");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    QBuffer again;
    again.open(QIODevice::ReadWrite);
    files.write(again);
    // Byte-for-byte equality means writing reproduces every envelope, the counts and the end
    // markers.
    EXPECT_EQ(again.data(), resource.readAll());
}

TEST(EmbeddedFiles, WrittenOnceAndNeverReplaced)
{
    QTemporaryDir dir;
    TIncludeData component;
    component.IncludedData.SetData(4, "new!");
    // The Fonts folder does not exist yet, so the call has to create it as well.
    const QString path = dir.filePath("Fonts/Vimbo_font1.ttf");

    // True means the file was written.
    EXPECT_TRUE(writeEmbeddedFileIfMissing(component, path));
    EXPECT_EQ(readFile(path), "new!");

    QFile other(path);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("someone else's file");
    other.close();
    // An existing file is left as it is and false is returned, whatever the file holds.
    EXPECT_FALSE(writeEmbeddedFileIfMissing(component, path));
    EXPECT_EQ(readFile(path), "someone else's file");

    // A plain file where the folder should be: the write fails with its own error.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    try {
        // The folder cannot be made because "blocked" is a file, so the failure comes out as
        // EFCreateError with the target path in its message.
        writeEmbeddedFileIfMissing(component, dir.filePath("blocked/mp3dec.dll"));
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_TRUE(
            e.message().startsWith("Cannot create file \"" + dir.filePath("blocked/mp3dec.dll")))
            << e.what();
    }
}

} // namespace
