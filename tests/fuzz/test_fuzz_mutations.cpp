// Every reader of the fuzz table meets a few thousand damaged variants of its fixtures: flipped
// bits, cut tails, size fields set to extremes, shifted data and plain noise. Built with
// AddressSanitizer and UBSan, so a read past the data or undefined arithmetic fails the run; a hang
// shows as a CTest time-out.
#include "fuzz/fuzz_targets.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <random>

using namespace zeb::fuzz;

namespace {

constexpr int kMutationsPerTarget = 1000;

// The fixtures of the target's own type in its folder (all of them when none has that type).
std::vector<QByteArray> Corpus(const TFuzzTarget& t) {
  std::vector<QByteArray> files;
  QDir dir(QStringLiteral(ZEB_TEST_DATA "/") + QString::fromLatin1(t.corpus));
  QStringList names = dir.entryList({QStringLiteral("*.") + QString::fromLatin1(t.ext)}, QDir::Files, QDir::Name);
  if (names.isEmpty()) names = dir.entryList(QDir::Files, QDir::Name);
  for (const QString& name : names) {
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::ReadOnly)) files.push_back(f.readAll());
  }
  return files;
}

QByteArray Mutate(const QByteArray& seed, std::mt19937& rng) {
  QByteArray b = seed;
  auto at = [&](qsizetype n) { return n > 0 ? qsizetype(rng() % std::uint32_t(n)) : 0; };
  // Damage near the head and the tail matters most: that is where tags and stream headers live.
  auto hot = [&]() {
    const qsizetype zone = std::min<qsizetype>(b.size(), 4096);
    return rng() % 2 ? at(zone) : b.size() - 1 - at(zone);
  };
  switch (rng() % 6) {
    case 0:  // a few flipped bytes
      for (int i = 0, n = 1 + int(rng() % 8); i < n && !b.isEmpty(); ++i) b[hot()] = char(rng());
      break;
    case 1:  // cut short
      b.truncate(at(b.size()));
      break;
    case 2: {  // a 32-bit field set to an extreme
      static const std::uint32_t extremes[] = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0x0FFFFFFF, 1};
      const std::uint32_t v = extremes[rng() % 6];
      const qsizetype p = b.size() >= 4 ? std::min(hot(), b.size() - 4) : 0;
      for (int i = 0; i < 4 && p + i < b.size(); ++i) b[p + i] = char(v >> (8 * (3 - i)));
      break;
    }
    case 3:  // a block removed from the middle
      if (b.size() > 16) b.remove(hot(), 1 + at(std::min<qsizetype>(b.size() / 2, 2048)));
      break;
    case 4:  // bytes inserted
      b.insert(hot(), QByteArray(1 + at(64), char(rng())));
      break;
    default: {  // noise of random length
      b.resize(at(8192));
      for (auto& c : b) c = char(rng());
      break;
    }
  }
  return b;
}

class FuzzMutations : public ::testing::TestWithParam<std::string> {};

TEST_P(FuzzMutations, DamagedFilesNeverHurt) {
  const TFuzzTarget* t = FindTarget(GetParam().c_str());
  ASSERT_NE(t, nullptr);
  const std::vector<QByteArray> corpus = Corpus(*t);
  ASSERT_FALSE(corpus.empty()) << "no fixtures in " << t->corpus;
  std::mt19937 rng(20261213u);
  for (const QByteArray& seed : corpus)  // the undamaged files first
    RunOnBytes(*t, reinterpret_cast<const std::uint8_t*>(seed.constData()), std::size_t(seed.size()));
  for (int i = 0; i < kMutationsPerTarget; ++i) {
    const QByteArray m = Mutate(corpus[i % corpus.size()], rng);
    RunOnBytes(*t, reinterpret_cast<const std::uint8_t*>(m.constData()), std::size_t(m.size()));
  }
}

std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  for (const TFuzzTarget& t : Targets()) names.emplace_back(t.name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Readers, FuzzMutations, ::testing::ValuesIn(TargetNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
