// Callbacks with and without their object, and the PC vector numbering.
#include "lowio/hw/callback.h"

#include <gtest/gtest.h>

#include <string>

#include "lowio/hw/pc_vectors.h"

namespace lowio::hw {
namespace {

// One log for all handlers, so a single comparison checks who was called, in which order and with
// which vector.
std::string g_heard;
void plainHandler(std::uint8_t vector) { g_heard += "plain " + std::to_string(vector) + ";"; }

struct Listener {
  std::string name;
  void hear(std::uint8_t vector) { g_heard += name + " " + std::to_string(vector) + ";"; }
  // Returns a value on purpose, to be bound to a callback that returns nothing.
  bool done() {
    g_heard += name + " done;";
    return true;
  }
};

using Handler = Callback<void(std::uint8_t)>;

TEST(Callback, CallsItsPlainFunctionOrItsOwnObject) {
  g_heard.clear();
  Listener a{"a"}, b{"b"};
  // The function pointer and the captureless lambda convert implicitly; the two bound entries
  // share their function and differ only in the context.
  const Handler handlers[] = {&plainHandler, Handler::to<&Listener::hear>(a), Handler::to<&Listener::hear>(b),
                              [](std::uint8_t v) { g_heard += "lambda " + std::to_string(v) + ";"; }};
  for (const Handler& h : handlers) h(0x0C);
  EXPECT_EQ(g_heard, "plain 12;a 12;b 12;lambda 12;");
  // A void callback drops what its method returns.
  Callback<void()>::to<&Listener::done>(a)();
  EXPECT_EQ(g_heard, "plain 12;a 12;b 12;lambda 12;a done;");
}

TEST(Callback, EqualOnlyForTheSameFunctionOnTheSameObject) {
  Listener a{"a"}, b{"b"};
  const Handler none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none, nullptr);
  EXPECT_TRUE(Handler(&plainHandler));
  EXPECT_EQ(Handler(&plainHandler), &plainHandler);
  // Two separate bindings are equal because the same method and type yield the same function, and
  // the context is compared by address, not by the object's contents.
  EXPECT_EQ(Handler::to<&Listener::hear>(a), Handler::to<&Listener::hear>(a));
  EXPECT_NE(Handler::to<&Listener::hear>(a), Handler::to<&Listener::hear>(b));
  EXPECT_NE(Handler::to<&Listener::hear>(a), &plainHandler);
  EXPECT_NE(Handler::to<&Listener::hear>(a), nullptr);
}

TEST(PcVectors, EveryIrqLineHasItsOwnVectorAndComesBackFromIt) {
  EXPECT_EQ(vectorOfIrq(0), 0x08);
  EXPECT_EQ(vectorOfIrq(4), 0x0C);
  EXPECT_EQ(vectorOfIrq(7), 0x0F);
  EXPECT_EQ(vectorOfIrq(8), 0x70);
  EXPECT_EQ(vectorOfIrq(15), 0x77);
  for (int irq = 0; irq < kIrqLines; ++irq) EXPECT_EQ(irqOfVector(vectorOfIrq(irq)), irq) << irq;
  // 07h, 10h, 6Fh and 78h lie directly beside the two IRQ ranges, 08h-0Fh and 70h-77h, so a bound
  // that is off by one shows up here.
  for (int vector : {0x00, 0x07, 0x10, int{kTickVector}, 0x6F, 0x78, 0xFF})
    EXPECT_EQ(irqOfVector(static_cast<std::uint8_t>(vector)), std::nullopt) << vector;
}

}  // namespace
}  // namespace lowio::hw
