// The program image as the loaders see it: word texts, the header count, the
// checksum text and the erase block count.
#include "tarvik.h"

#include "ktproject.h"
#include "loadsteps.h"
#include "userfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Word k: little-endian bytes 4k..4k+3, a byte past the end counts as 0,
// written as eight lower-case digits, most significant first.
QString wordText(const uchar* bytes, int size, int k)
{
    static const char digits[] = "0123456789abcdef";
    QChar out[8];
    for (int b = 0; b < 4; ++b) {
        // Walks from the highest byte down, so bytes 78 56 34 12 at word 0 give "12345678".
        const int at = 4 * k + 3 - b;
        const uchar v = at < size ? bytes[at] : 0;
        out[2 * b] = QLatin1Char(digits[v >> 4]);
        out[2 * b + 1] = QLatin1Char(digits[v & 15]);
    }
    return QString(out, 8);
}

} // namespace

QVector<QString> Tarvik::imageWordTexts(const QByteArray& image, int first, int end)
{
    QVector<QString> words;
    if (end <= first)
        return words;
    words.reserve(end - first);
    const uchar* bytes = reinterpret_cast<const uchar*>(image.constData());
    for (int k = first; k < end; ++k)
        words.append(wordText(bytes, image.size(), k));
    return words;
}

// Built most significant byte first, unlike the image's other words, which wordText reads
// little-endian: bytes 00 00 00 0b give 11. Bytes missing from a short image count as 0.
quint32 Tarvik::imageHeaderCount(const QByteArray& image)
{
    quint32 n = 0;
    for (int i = 0; i < 4; ++i)
        n = (n << 8) | (i < image.size() ? quint8(image[i]) : 0u);
    return n;
}

// The loaders compare this text with the reply as strings, so upper case and the lack of leading
// zeros matter. One word that is not hex gives a null string; an empty list gives "0".
QString Tarvik::hexWordSum(QVector<QString> words)
{
    quint32 sum = 0;
    for (const QString& w : words) {
        bool ok = false;
        const uint v = w.toUInt(&ok, 16);
        if (!ok)
            return QString();
        // Unsigned, so the sum wraps modulo 2^32: ffffffff and 2 give "1".
        sum += v;
    }
    return QString::number(sum, 16).toUpper();
}

// Blocks are counted as 128 words each and the count is returned in hex: 1300 words give 10 + 1 =
// 11, so "b"; 0 words still give "1".
QString Tarvik::eraseBlockCount(int codeWords)
{
    return QString::number(codeWords / 128 + 1, 16);
}

QString LoadSteps::countedImageError(const QByteArray& image)
{
    const qint64 words = image.size() / 4;
    const qint64 n = Tarvik::imageHeaderCount(image);
    // The count word itself takes one place, so an image of 25 words may have at most 24 header
    // words. Equality passes and leaves an empty program.
    if (words == 0 || n <= words - 1)
        return QString();
    return "Image header count " + QString::number(n) + " exceeds the " + QString::number(words - 1) +
           " words of the image, nothing loaded\r";
}

bool LoadSteps::readCountedImage(Tarvik* window, const QString& file, QByteArray* image)
{
    // A name relative to the project folder, as the Load Program dialog
    // offers the build's image, whatever folder the program was started in.
    const QString path = window->project && QFileInfo(file).isRelative()
        ? QDir(window->project->getPath()).filePath(file)
        : file;
    QString problem;
    if (!UserFiles::read(path, image, &problem, UserFiles::defaultReadLimit, UserFiles::Say::Quiet)) {
        window->printError("file " + file + " can not be opened"
                           + (problem.startsWith(path) ? ": " + problem : QString()) + "\r");
        return false;
    }
    const QString invalid = countedImageError(*image);
    if (!invalid.isEmpty()) {
        window->printError(invalid);
        return false;
    }
    return true;
}

int LoadSteps::programWordCount(const QByteArray& image)
{
    // Widened before adding 1, since a count of ffffffff would wrap to 0 in 32 bits. With 25 words
    // and a count of 11, the program is 25 - 12 = 13 words.
    const qint64 first = qint64(Tarvik::imageHeaderCount(image)) + 1;
    return int(qMax<qint64>(0, image.size() / 4 - first));
}

QVector<QString> LoadSteps::programWords(const QByteArray& image)
{
    const int words = image.size() / 4;
    const int count = programWordCount(image);
    return Tarvik::imageWordTexts(image, words - count, words);
}

bool LoadSteps::headerStartsProgram(const QByteArray& image, const QString& address)
{
    // With a count of 0, word 1 already belongs to the program and must not be read as a load
    // address.
    if (Tarvik::imageHeaderCount(image) == 0 || programWordCount(image) == 0)
        return false;
    bool ok = false;
    const uint at = address.toUInt(&ok, 16);
    return ok && Tarvik::imageWordTexts(image, 1, 2).first().toUInt(nullptr, 16) == at;
}

QVector<QString> LoadSteps::sixHeaderWords(const QByteArray& image)
{
    // The minimum is taken unsigned, before the cast, so a huge count becomes 6 and not a negative
    // number. A count of 4 takes words 1 to 4 and the loop below adds two zero words.
    const int n = int(qMin<quint32>(Tarvik::imageHeaderCount(image), 6));
    QVector<QString> header = Tarvik::imageWordTexts(image, 1, 1 + n);
    while (header.size() < 6)
        header.append("00000000");
    return header;
}
