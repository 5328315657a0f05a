/*
 * Loads the three named data blocks embedded in the program's resources and puts their bytes on
 * disk as files. The resource is a sequence of component names, each followed by that component's
 * properties, ended by an empty name. read accepts the known names in any order, and write always
 * emits all three in a fixed order followed by the end marker. writeEmbeddedFileIfMissing never
 * replaces an existing file, while refreshEmbeddedFile replaces one whose bytes differ.
 */
#include "embeddedfiles.h"

#include "platform/errors.h"
#include "platform/savefile.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vimbo {

namespace {
constexpr const char* kResourcePath = ":/vimbo/TVimboForm.res";
}

TIncludeData* EmbeddedFiles::component(const QByteArray& name)
{
    // Any other name gives null, which read turns into an EReadError.
    return name == "DecoderData" ? &DecoderData
           : name == "FontData1" ? &FontData1
           : name == "FontData2" ? &FontData2
                                 : nullptr;
}

void EmbeddedFiles::read(QIODevice& resource)
{
    for (;;) {
        const QByteArray name = formstream::readComponentName(resource);
        // The empty name is the one-byte end marker that write emits last.
        if (name.isEmpty())
            return;
        TIncludeData* target = component(name);
        if (!target)
            throw EReadError(
                QStringLiteral("Class or component %1 not found").arg(QString::fromLatin1(name)));
        target->ReadProperties(resource);
    }
}

void EmbeddedFiles::write(QIODevice& resource) const
{
    const std::pair<const char*, const TIncludeData*> components[] = {
        {"DecoderData", &DecoderData}, {"FontData1", &FontData1}, {"FontData2", &FontData2}};
    for (const auto& [name, component] : components) {
        formstream::writeComponentName(resource, name);
        component->WriteProperties(resource);
    }
    formstream::writeEnd(resource);
}

EmbeddedFiles EmbeddedFiles::fromExecutable()
{
    QFile resource(kResourcePath);
    // A missing resource is an error, not an empty set of files.
    if (!resource.open(QIODevice::ReadOnly))
        throw EReadError(QStringLiteral("Resource %1 not found").arg(kResourcePath));
    EmbeddedFiles files;
    files.read(resource);
    return files;
}

namespace {

void writeWhole(const TIncludeData& source, const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written beside the target and renamed into place, so an interrupted
    // write never leaves a half file that would then count as present.
    const auto stream = source.GetStream();
    if (const auto error = saveWhole(path, stream->data()))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\". %2").arg(path, *error));
}

// The size decides most cases without reading the file; the same size is
// compared byte for byte.
bool sameBytes(const TIncludeData& source, const QString& path)
{
    // A missing file would read as size 0; both callers reach this only after the path was found
    // to exist.
    if (QFileInfo(path).size() != source.GetSize())
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) &&
           file.readAll() == QByteArrayView(source.GetData(), source.GetSize());
}

} // namespace

bool writeEmbeddedFileIfMissing(const TIncludeData& source, const QString& path)
{
    // An existing path is kept even when its bytes differ from the embedded ones.
    if (QFileInfo::exists(path))
        return false;
    writeWhole(source, path);
    return true;
}

bool refreshEmbeddedFile(const TIncludeData& source, const QString& path)
{
    if (!QFileInfo::exists(path)) {
        writeWhole(source, path);
        return true;
    }
    if (sameBytes(source, path))
        return false;
    // Only a failed replacement is tolerated: when the file was missing, a failed write still
    // throws from the step above.
    try {
        writeWhole(source, path);
    } catch (const EFCreateError& e) {
        qWarning("%s; the file there is used as it is", qPrintable(e.message()));
        return false;
    }
    return true;
}

} // namespace vimbo
