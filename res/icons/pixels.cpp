// SPDX-License-Identifier: GPL-3.0-or-later
// Build tool: writes a PNG's pixels as they are, premultiplied RGBA, one byte a channel, rows
// from the top, and nothing else. The program's icon is made from these files at start without
// an image reader (see ui/AppIcon.cpp).
//
//   kelvaro_icon_pixels <in.png> <out.rgba>

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <in.png> <out.rgba>\n", argv[0]);
        return 2;
    }
    QImageReader reader(QFile::decodeName(argv[1]), "png");
    const QImage image = reader.read().convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], argv[1],
                     qPrintable(reader.errorString()));
        return 1;
    }
    // Replaced only when complete: a failed run leaves no half file that looks up to date.
    QSaveFile out(QFile::decodeName(argv[2]));
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    const qsizetype row = qsizetype(image.width()) * 4;
    for (int y = 0; y < image.height(); ++y) {
        if (out.write(reinterpret_cast<const char*>(image.constScanLine(y)), row) != row) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
            return 1;
        }
    }
    if (!out.commit()) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
