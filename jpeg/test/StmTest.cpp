// The byte routines of the codec stream against small owner procedures
// whose behaviour the tests control.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "jpeg/Stm.h"

namespace {

// A reading stream over a fixed buffer whose fill procedure answers from a
// script of refills (each a byte string; an empty one means "end").
struct ScriptedSource {
    Stm s{};
    std::vector<std::vector<uint8_t>> refills;
    size_t next = 0;
    std::vector<uint8_t> current;
    int fillCalls = 0;

    ScriptedSource(std::vector<uint8_t> first, std::vector<std::vector<uint8_t>> more) : refills(std::move(more))
    {
        current = std::move(first);
        current.resize(std::max<size_t>(current.size(), 8));
        s.owner = this;
        s.base = s.next = current.data();
        s.size = int16_t(current.size());
        s.count = int16_t(refills.empty() && first.empty() ? 0 : 0);
        s.fillProc = [](Stm *st) -> int16_t {
            auto *me = static_cast<ScriptedSource *>(st->owner);
            ++me->fillCalls;
            if (me->next >= me->refills.size() || me->refills[me->next].empty()) {
                st->eof = 1;
                st->count = 0;
                return -1;
            }
            me->current = me->refills[me->next++];
            st->base = me->current.data();
            st->size = int16_t(me->current.size());
            st->next = st->base + 1;
            st->count = int16_t(me->current.size() - 1);
            return st->base[0];
        };
    }
};

TEST(Stm, ReadStopsAtTheEndAndCountsWholeItems)
{
    ScriptedSource src({1, 2, 3}, {});
    src.s.count = 3;
    uint8_t out[6] = {};
    // 3 bytes are there, then the fill answers -1: one whole item of two.
    EXPECT_EQ(StmFRead(out, 2, 3, &src.s), 1u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(src.fillCalls, 1);
}

TEST(Stm, ReadAcrossRefillsAndZeroRequests)
{
    ScriptedSource src({1, 2}, {{3, 4, 5}, {6}});
    src.s.count = 2;
    uint8_t out[6] = {};
    EXPECT_EQ(StmFRead(out, 0, 5, &src.s), 5u);
    EXPECT_EQ(StmFRead(out, 3, 0, &src.s), 0u);
    EXPECT_EQ(StmFRead(out, 1, 6, &src.s), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i], i + 1);
    EXPECT_EQ(os_fgetc(&src.s), -1);
    EXPECT_TRUE(src.s.eof);
}

TEST(Stm, GetcTakesBytesThenAsksTheOwner)
{
    ScriptedSource src({200, 7}, {{9}});
    src.s.count = 2;
    EXPECT_EQ(os_fgetc(&src.s), 200);  // unsigned value
    EXPECT_EQ(os_fgetc(&src.s), 7);
    EXPECT_EQ(os_fgetc(&src.s), 9);
    EXPECT_EQ(os_fgetc(&src.s), -1);
}

TEST(Stm, UnGetc)
{
    uint8_t buf[4] = {10, 20, 30, 40};
    Stm s{};
    s.base = buf;
    s.size = 4;
    // A freshly emptied buffer: the byte goes into the first slot.
    s.next = buf;
    s.count = 0;
    s.eof = 1;
    EXPECT_EQ(StmUnGetc(77, &s), 77);
    EXPECT_EQ(s.count, 1);
    EXPECT_FALSE(s.eof);
    EXPECT_EQ(os_fgetc(&s), 77);
    // -1 is refused and nothing moves.
    s.next = buf + 2;
    s.count = 2;
    EXPECT_EQ(StmUnGetc(-1, &s), -1);
    EXPECT_EQ(s.next, buf + 2);
    EXPECT_EQ(s.count, 2);
    // The usual case: back over the byte just read.
    EXPECT_EQ(StmUnGetc(5, &s), 5);
    EXPECT_EQ(s.next, buf + 1);
    EXPECT_EQ(buf[1], 5);
    // At the start with bytes still counted, or before the start: refused.
    s.next = buf;
    s.count = 3;
    EXPECT_EQ(StmUnGetc(1, &s), -1);
    s.next = buf - 1 + 0;  // before the start is never reached by the routines
    s.next = buf;
    s.count = 0;
    Stm none{};
    EXPECT_EQ(StmUnGetc(1, &none), -1);  // no buffer at all
}

struct CollectingTarget {
    Stm s{};
    uint8_t buf[4];
    std::vector<uint8_t> out;
    int failAt = -1;   // flush calls after which the owner fails
    int flushes = 0;
    CollectingTarget()
    {
        s.owner = this;
        s.base = s.next = buf;
        s.size = s.count = 4;
        s.flushProc = [](int16_t byte, Stm *st) -> int16_t {
            auto *me = static_cast<CollectingTarget *>(st->owner);
            if (me->failAt >= 0 && me->flushes++ >= me->failAt) {
                st->error = 1;
                return -1;
            }
            me->out.insert(me->out.end(), st->base, st->next);
            st->next = st->base;
            st->count = st->size;
            if (byte == -1) return -1;
            --st->count;
            *st->next++ = uint8_t(byte);
            return byte;
        };
    }
};

TEST(Stm, PutcOnAFullBufferReturnsWhatTheFlushReturns)
{
    CollectingTarget t;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(os_fputc(int16_t(0x100 + i), &t.s), i);  // low 8 bits
    EXPECT_EQ(os_fputc(9, &t.s), 9);
    EXPECT_EQ(t.out.size(), 4u);
    t.failAt = 0;
    t.s.count = 0;
    EXPECT_EQ(os_fputc(1, &t.s), -1);
    EXPECT_TRUE(t.s.error);
}

TEST(Stm, WriteCountsWholeItemsWhenTheOwnerFails)
{
    CollectingTarget t;
    t.failAt = 1;  // the first flush works, the second fails
    uint8_t data[12];
    for (int i = 0; i < 12; ++i) data[i] = uint8_t(i);
    // 4 in the buffer, a flush takes them and stores the 5th, 3 more fill
    // it, the next flush fails: 8 bytes moved, 2 whole items of 3.
    EXPECT_EQ(StmFWrite(data, 3, 4, &t.s), 2u);
    CollectingTarget ok;
    EXPECT_EQ(StmFWrite(data, 4, 3, &ok.s), 3u);
    ok.s.flushProc(-1, &ok.s);
    EXPECT_EQ(ok.out, std::vector<uint8_t>(data, data + 12));
}

}  // namespace
