#include <QCoreApplication>
#include <cstdio>
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::puts("zebtagger-cli " ZEB_VERSION);
  return 0;
}
