#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/symbols.h"

namespace {

// Random sets, replacements and removals, checked against a map. The names
// share a few random hash values, so that probe runs are long; over the
// seeds some of them wrap around the end of the slots, where a removal has
// to move later slots back past the end.
TEST(NameIndex, AgreesWithAMapUnderCollisions) {
  for (unsigned seed = 0; seed < 40; ++seed) {
    std::mt19937 random(seed);
    uint32_t groups[8];
    for (uint32_t& g : groups) g = static_cast<uint32_t>(random());
    std::vector<std::string> names;
    for (int i = 0; i < 120; ++i) names.push_back("n" + std::to_string(i));
    std::vector<SymbolEntry> entries(2 * names.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      entries[i].name = names[i % names.size()].data();
      entries[i].hash = groups[i % names.size() % 8];
    }
    NameIndex index;
    std::map<std::string, SymbolEntry*> model;
    for (int step = 0; step < 3000; ++step) {
      SymbolEntry* e = &entries[random() % entries.size()];
      if (random() % 3 == 0) {
        index.Erase(e->name, e->hash);
        model.erase(e->name);
      } else {
        index.Set(e);
        model[e->name] = e;
      }
      ASSERT_EQ(index.count, model.size()) << "seed " << seed << " step " << step;
      if (step % 16 != 0) continue;
      for (size_t i = 0; i < names.size(); ++i) {
        auto it = model.find(names[i]);
        SymbolEntry* expected = it == model.end() ? nullptr : it->second;
        if (index.Find(names[i].c_str(), groups[i % 8]) != expected)
          FAIL() << names[i] << ", seed " << seed << " step " << step;
      }
    }
  }
}

}  // namespace
