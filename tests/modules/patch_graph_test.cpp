// Random loop-free patches with fan-in, fan-out, in-place modules and latencies: what reaches the master
// equals a plain sample-by-sample evaluation of the graph, every path delayed to the longest one.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/base/rt_guard.h"
#include "support/modules/patch_rig.h"
#include "support/modules/test_modules.h"

namespace kd::test {
namespace {

constexpr uint32_t kFrames = 64;
constexpr uint32_t kBlocks = 24;
// 1536 samples. The longest possible delay is 15 processors of 64 samples, 960, so at least 576
// samples are still compared with the signal.
constexpr uint32_t kLength = kFrames * kBlocks;
// Sources take seeds 1 to 3, so the engine input carries a seed none of them uses.
constexpr uint32_t kEngineSeed = 99;

struct Feed {
  int node;  // -1: the sound-card input
};

// A SOURCE has no inputs, a SCALE one and a MIX two. Only a SCALE gets a latency other than zero.
struct Node {
  enum Kind { SOURCE, SCALE, MIX } kind;
  uint32_t seed = 0;
  float a = 1.0f, b = 1.0f;  // gain, or the mixer's two weights
  uint32_t latency = 0;
  bool inPlace = false;
  std::vector<std::vector<Feed>> inputs;  // per input, the feeds summed into it
  // Null until BuildInto adds the module to a rig.
  TModule* module = nullptr;
};

// Nodes are stored so that each feed points to a lower index than the node it enters. This keeps
// the graph loop-free and lets Evaluate and LongestPath work in a single forward pass.
struct Graph {
  std::vector<Node> nodes;
  std::vector<std::vector<Feed>> master;  // per master input
};

// The order of the draws is part of the result: one more pick shifts what follows it, and a seed
// then stands for another patch. The standard leaves the algorithm of uniform_int_distribution to
// the library, so a seed may also give different graphs on different libraries.
Graph RandomGraph(std::mt19937& random) {
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
  const float gains[] = {0.5f, -0.75f, 1.25f, 2.0f};
  // Zero is listed three times so that half the draws have no latency. 64 is exactly one block,
  // while 5 and 33 end inside one.
  const uint32_t latencies[] = {0, 0, 0, 5, 33, 64};
  Graph graph;
  const int sources = 1 + pick(3);
  for (int s = 0; s < sources; ++s) graph.nodes.push_back({Node::SOURCE, uint32_t(s + 1)});
  const int processors = 4 + pick(12);
  // Draws from the first `limit` nodes and the engine input: with limit 3, choices 0 to 2 are
  // nodes and 3 becomes -1. The same feed may come up twice and then counts twice, both in
  // Evaluate and in the links.
  auto feeds = [&](int limit) {
    std::vector<Feed> list;
    const int count = pick(5) == 0 ? 2 + pick(2) : 1;  // fan-in now and then
    for (int k = 0; k < count; ++k) {
      const int choice = pick(limit + 1);
      list.push_back({choice == limit ? -1 : choice});
    }
    return list;
  };
  for (int p = 0; p < processors; ++p) {
    // Taken before the node is appended, so a node can never feed itself or a later one.
    const int existing = static_cast<int>(graph.nodes.size());
    Node node{pick(2) ? Node::SCALE : Node::MIX};
    node.a = gains[pick(4)];
    node.b = gains[pick(4)];
    node.latency = node.kind == Node::SCALE ? latencies[pick(6)] : 0;
    node.inPlace = pick(2) == 0;
    node.inputs.resize(node.kind == Node::MIX ? 2 : 1);
    for (auto& input : node.inputs) input = feeds(existing);
    graph.nodes.push_back(std::move(node));
  }
  const int count = static_cast<int>(graph.nodes.size());
  graph.master.resize(2);
  for (auto& input : graph.master) {
    // The first feed comes from the last three nodes, so that the master hears the deep end of the
    // graph: with 8 nodes, one of 5 to 7.
    input.push_back({count - 1 - pick(std::min(count, 3))});
    if (pick(3) == 0) input.push_back({pick(count)});
  }
  return graph;
}

// The graph evaluated without latencies, sample by sample.
std::vector<std::vector<float>> Evaluate(const Graph& graph) {
  std::vector<std::vector<float>> value(graph.nodes.size(), std::vector<float>(kLength));
  auto sum = [&](const std::vector<Feed>& feeds, uint32_t t) {
    float total = 0.0f;
    for (const Feed& feed : feeds)
      total += feed.node < 0 ? SourceSample(kEngineSeed, t) : value[feed.node][t];
    return total;
  };
  // Each node is computed for its full length before the next, which is valid because its feeds
  // have lower indices.
  for (size_t n = 0; n < graph.nodes.size(); ++n) {
    const Node& node = graph.nodes[n];
    for (uint32_t t = 0; t < kLength; ++t) {
      switch (node.kind) {
        case Node::SOURCE:
          value[n][t] = SourceSample(node.seed, t);
          break;
        case Node::SCALE:
          value[n][t] = node.a * sum(node.inputs[0], t);
          break;
        case Node::MIX:
          value[n][t] = node.a * sum(node.inputs[0], t) + node.b * sum(node.inputs[1], t);
          break;
      }
    }
  }
  std::vector<std::vector<float>> master(graph.master.size(), std::vector<float>(kLength));
  for (size_t i = 0; i < graph.master.size(); ++i) {
    for (uint32_t t = 0; t < kLength; ++t) master[i][t] = sum(graph.master[i], t);
  }
  return master;
}

// The longest latency on any path into the master.
uint32_t LongestPath(const Graph& graph) {
  // delay[n] is the latency at the output of node n: the largest delay among its feeds plus its
  // own. A SCALE of 33 after one of 5 gives 38, and a MIX of that path with an undelayed one also
  // gives 38.
  std::vector<uint32_t> delay(graph.nodes.size(), 0);
  auto arriving = [&](const std::vector<Feed>& feeds) {
    uint32_t longest = 0;
    for (const Feed& feed : feeds) longest = std::max(longest, feed.node < 0 ? 0 : delay[feed.node]);
    return longest;
  };
  for (size_t n = 0; n < graph.nodes.size(); ++n) {
    uint32_t in = 0;
    for (const auto& feeds : graph.nodes[n].inputs) in = std::max(in, arriving(feeds));
    delay[n] = in + graph.nodes[n].latency;
  }
  uint32_t total = 0;
  // Only nodes that feed the master, directly or through others, count; a slow branch that ends
  // nowhere adds nothing.
  for (const auto& feeds : graph.master) total = std::max(total, arriving(feeds));
  return total;
}

// Adds the modules first and links them afterwards, since a link needs the uid of both ends.
void BuildInto(PatchRig& rig, Graph& graph) {
  for (Node& node : graph.nodes) {
    switch (node.kind) {
      case Node::SOURCE:
        node.module = &rig.Add<TestSource>(node.seed);
        break;
      case Node::SCALE:
        node.module = &rig.Add<TestScale>(node.a, node.latency, node.inPlace);
        break;
      case Node::MIX:
        node.module = &rig.Add<TestMix>(node.a, node.b);
        break;
    }
  }
  // Uid 0 is the engine's side: as the start of a link it means the sound-card input, as its end
  // the master.
  auto uid = [&](const Feed& feed) {
    return feed.node < 0 ? 0u : PatchRig::Uid(*graph.nodes[feed.node].module);
  };
  for (Node& node : graph.nodes) {
    for (uint32_t j = 0; j < node.inputs.size(); ++j) {
      for (const Feed& feed : node.inputs[j]) rig.Link(uid(feed), 0, PatchRig::Uid(*node.module), j);
    }
  }
  for (uint32_t i = 0; i < graph.master.size(); ++i) {
    for (const Feed& feed : graph.master[i]) rig.Link(uid(feed), 0, 0, i);
  }
}

TEST(PatchGraph, RandomPatchesEqualThePlainEvaluationWithAlignedPaths) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    Graph graph = RandomGraph(random);
    const auto expected = Evaluate(graph);
    const uint32_t delay = LongestPath(graph);

    PatchRig rig({.outputs = 2, .inputs = 1, .frames = kFrames});
    BuildInto(rig, graph);
    ASSERT_EQ(rig.Build(), 0u);
    EXPECT_EQ(rig.master->PatchDelay(), delay);

    std::vector<std::vector<float>> heard(2);
    for (uint32_t block = 0; block < kBlocks; ++block) {
      for (uint32_t i = 0; i < kFrames; ++i)
        rig.EngineInput(0)[i] = SourceSample(kEngineSeed, block * kFrames + i);
      {
        // The guard covers Step alone, because appending to `heard` below allocates.
        RtGuard guard;
        ASSERT_EQ(rig.Step(), 0);
      }
      for (uint32_t c = 0; c < 2; ++c)
        heard[c].insert(heard[c].end(), rig.EngineOutput(c).begin(), rig.EngineOutput(c).end());
    }
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint32_t t = 0; t < kLength; ++t) {
        // Shorter paths must be held back to the longest one, so the whole result is one shifted
        // copy. With a delay of 38, samples 0 to 37 are silent and sample 38 is expected[c][0].
        const float want = t < delay ? 0.0f : expected[c][t - delay];
        // The tolerance grows with the value, 5e-4 for a sample of 4, to leave room for float
        // rounding.
        ASSERT_NEAR(heard[c][t], want, 1e-4f * (1.0f + std::abs(want))) << "channel " << c << " sample " << t;
      }
    }
    EXPECT_EQ(rig.TakeDown(), 0);
  }
}

}  // namespace
}  // namespace kd::test
