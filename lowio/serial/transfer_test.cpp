// Sending and receiving through the rings.
#include <numeric>
#include <vector>

#include "lowio/serial/serial_fixture.h"

namespace lowio::testing {
namespace {

// Byte i is (i * 7 + seed) mod 256, so pattern(3, 1) is 1, 8, 15. Since 7 is odd, the values
// repeat only after 256 bytes, and a lost, doubled or swapped byte shows up in a comparison.
std::string pattern(std::size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed) & 0xFF);
  return s;
}

class TransferTest : public SerialFixture {
 protected:
  // A fatal failure here makes googletest skip the test body, so each test can rely on an open
  // port.
  void SetUp() override { openCom1(); }
  // CTS flow control with CTS low keeps every queued byte in the ring.
  void blockTransmitter() { ASSERT_EQ(serialSetCtsFlow(1, true), LowioResult::Ok); }
};

TEST_F(TransferTest, FirstByteReachesTheUartBeforeSendReturns) {
  // The ring is empty before this call, so queueing ends in a kick that moves 'A' to the UART at
  // once and leaves B and C waiting.
  ASSERT_EQ(serialSend(1, "ABC"), LowioResult::Ok);
  EXPECT_TRUE(com1.thrFull());
  EXPECT_EQ(com1.thr(), 'A');
  std::uint16_t sent = 0, waiting = 0;
  ASSERT_EQ(serialTransmitStatus(1, sent, waiting), LowioResult::Ok);
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(waiting, 2);
  com1.drain();  // the rest leave on THR-empty interrupts
  EXPECT_EQ(com1.transmitted, "ABC");
  EXPECT_EQ(com1.thrOverwrites, 0);
  ASSERT_EQ(serialTransmitStatus(1, sent, waiting), LowioResult::Ok);
  EXPECT_EQ(sent, 2);
  EXPECT_EQ(waiting, 0);
  ASSERT_EQ(serialTransmitStatus(1, sent, waiting), LowioResult::Ok);
  EXPECT_EQ(sent, 0);  // reset by the previous report
}

TEST_F(TransferTest, SendIsAllOrNothing) {
  blockTransmitter();
  // An empty send returns before the ring size is looked at, so it succeeds even on a full ring.
  EXPECT_EQ(serialSend(1, ""), LowioResult::Ok);
  EXPECT_EQ(serialSend(1, pattern(8193)), LowioResult::TxRingFull);  // longer than the ring
  EXPECT_EQ(waitingToSend(), 0);
  ASSERT_EQ(serialSend(1, pattern(8000)), LowioResult::Ok);
  EXPECT_EQ(serialSend(1, pattern(193)), LowioResult::TxRingFull);  // one byte too many
  EXPECT_EQ(waitingToSend(), 8000);
  // 8000 + 192 = 8192. The ring can be filled to its last byte because it keeps a count and need
  // not tell full from empty by its positions.
  EXPECT_EQ(serialSend(1, pattern(192)), LowioResult::Ok);  // exactly full
  EXPECT_EQ(waitingToSend(), 8192);
  EXPECT_EQ(serialSend(1, "x"), LowioResult::TxRingFull);
}

TEST_F(TransferTest, TransmitRingWrapsInOrder) {
  ASSERT_EQ(serialSetRingSplit(1, 16384 - 128), LowioResult::Ok);  // 128-byte transmit ring
  std::string all;
  for (int round = 0; round < 5; ++round) {
    // Round 0 fills offsets 0 to 99 of the transmit ring; round 1 takes 100 to 127 and goes on at
    // 0 to 71. The seed makes each chunk differ, so stale bytes would be noticed.
    const std::string chunk = pattern(100, round);
    ASSERT_EQ(serialSend(1, chunk), LowioResult::Ok);
    // Without draining, the second chunk would bring the count to 200 and be refused by the
    // 128-byte ring.
    com1.drain();
    all += chunk;
  }
  EXPECT_EQ(com1.transmitted, all);
  EXPECT_EQ(serialSend(1, pattern(129)), LowioResult::TxRingFull);
}

TEST_F(TransferTest, ReceiveLimits) {
  EXPECT_EQ(received(1, 10), "");  // nothing waiting
  com1.receive(pattern(2000));
  EXPECT_EQ(received(1, 0), "");
  EXPECT_EQ(received(1, 5000), pattern(2000).substr(0, 1024));
  // 2000 - 1024 = 976 bytes remain, fewer than the 1024 that -1 asks for.
  EXPECT_EQ(received(1, -1).size(), 976u);  // a negative count is a large unsigned one
  std::uint16_t n = 9;
  ASSERT_EQ(serialReceiveCount(1, n), LowioResult::Ok);
  EXPECT_EQ(n, 0);
}

TEST_F(TransferTest, ReceiveRingWrapsInArrivalOrder) {
  ASSERT_EQ(serialSetRingSplit(1, 128), LowioResult::Ok);
  com1.receive(pattern(100, 1));
  EXPECT_EQ(received(1, 100), pattern(100, 1));
  // Both positions stand at 100: 28 bytes go to 100 to 127 and 100 bytes to 0 to 99, so write
  // meets read again with the ring full.
  com1.receive(pattern(128, 2));  // crosses the end of the ring, fills it exactly
  EXPECT_EQ(received(1, 1024), pattern(128, 2));
  EXPECT_EQ(errorCounts().overrun, 0);
}

TEST_F(TransferTest, FullReceiveRingDropsAndCounts) {
  com1.receive(pattern(8192));
  EXPECT_EQ(errorCounts().overrun, 0);
  com1.receive("!");
  std::uint16_t n = 0;
  ASSERT_EQ(serialReceiveCount(1, n), LowioResult::Ok);
  EXPECT_EQ(n, 8192);
  // A byte lost to a full ring shares the counter used for overruns reported by the UART.
  EXPECT_EQ(errorCounts().overrun, 1);
  EXPECT_EQ(received(), pattern(8192).substr(0, 1024));  // the oldest bytes survived
}

TEST_F(TransferTest, RingSplitLimits) {
  EXPECT_EQ(serialSetRingSplit(1, 127), LowioResult::BadRingSize);
  EXPECT_EQ(serialSetRingSplit(1, 16384 - 127), LowioResult::BadRingSize);
  EXPECT_EQ(serialSetRingSplit(1, -1), LowioResult::BadRingSize);
  std::uint16_t rx = 0, tx = 0;
  ASSERT_EQ(serialRingSizes(1, rx, tx), LowioResult::Ok);
  EXPECT_EQ(rx, 8192);
  EXPECT_EQ(tx, 8192);
  com1.receive("abc");
  ASSERT_EQ(serialSetRingSplit(1, 1000), LowioResult::Ok);
  ASSERT_EQ(serialRingSizes(1, rx, tx), LowioResult::Ok);
  EXPECT_EQ(rx, 1000);
  EXPECT_EQ(tx, 15384);
  EXPECT_EQ(received(), "");  // moving the split empties both rings
}

TEST_F(TransferTest, ReceiveIntoCallerStorageAndFind) {
  com1.receive("hello, world");
  int pos = -1;
  // The search starts at the oldest waiting byte and removes nothing, so the whole text is still
  // there for the reads below.
  ASSERT_EQ(serialFindByte(1, ',', pos), LowioResult::Ok);
  EXPECT_EQ(pos, 6);
  ASSERT_EQ(serialFindByte(1, '?', pos), LowioResult::Ok);
  EXPECT_EQ(pos, 0);
  std::string target(5, '.');
  int count = 0;
  // The string's current size is the limit; it is never resized.
  ASSERT_EQ(serialReceiveInto(1, target, count), LowioResult::Ok);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(target, "hello");
  std::vector<std::uint8_t> buffer(32, 0);
  ASSERT_EQ(serialReceiveBuffer(1, buffer, count), LowioResult::Ok);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + count), ", world");
  const std::array<std::uint8_t, 2> out{0x00, 0xFF};
  ASSERT_EQ(serialSendBuffer(1, out), LowioResult::Ok);
  com1.drain();
  // The explicit length keeps the leading zero byte, which would otherwise end the literal.
  EXPECT_EQ(com1.transmitted, std::string("\0\xFF", 2));
}

TEST_F(TransferTest, FlushEmptiesOneRing) {
  blockTransmitter();
  ASSERT_EQ(serialSend(1, "queued"), LowioResult::Ok);
  com1.receive("in");
  com1.receiveByte('h', 0, false);  // still held by the UART
  ASSERT_EQ(serialFlushReceive(1), LowioResult::Ok);
  EXPECT_EQ(waitingToSend(), 6);
  // Gives the watchdog time to run the service routine, which would store the byte if the UART
  // still held it.
  ticks(2);
  EXPECT_EQ(received(), "");  // the held byte went too
  ASSERT_EQ(serialFlushTransmit(1), LowioResult::Ok);
  EXPECT_EQ(waitingToSend(), 0);
}

}  // namespace
}  // namespace lowio::testing
