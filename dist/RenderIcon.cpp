// lumora-render-icon: renders an SVG picture into square PNG files, one per size, for the icon theme.
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <iostream>
#include <string>

int main(int argc, char **argv)
{
    // Exit code 2 means wrong usage; 1 means the picture could not be read or a file could not be
    // written.
    if (argc < 4) {
        std::cerr << "usage: lumora-render-icon SVG OUTPUT-PATTERN SIZE...  (%1 in the pattern is the size)\n";
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::cerr << "lumora-render-icon: cannot read " << argv[1] << '\n';
        return 1;
    }
    const QString pattern = QString::fromLocal8Bit(argv[2]);
    for (int index = 3; index < argc; ++index) {
        // std::stoi reads the leading digits, so "48px" gives 48; text with no leading number
        // throws.
        const int size = std::stoi(argv[index]);
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage's pixels are not initialised, so the fill is needed for a transparent
        // background.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        // The picture is drawn across the painter's whole square viewport.
        renderer.render(&painter);
        painter.end();
        // "icons/%1.png" with size 48 gives "icons/48.png".
        const QString file = pattern.arg(size);
        if (!image.save(file, "PNG")) {
            std::cerr << "lumora-render-icon: cannot write " << file.toStdString() << '\n';
            return 1;
        }
    }
    return 0;
}
