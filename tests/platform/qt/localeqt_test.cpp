#include <QTest>
class LocaleQtTest : public QObject { Q_OBJECT };
QTEST_MAIN(LocaleQtTest)
#include "localeqt_test.moc"
