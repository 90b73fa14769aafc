// Event sinks: limits of the 100 slots and their cookies, firing through failing sinks, the
// event source and site holder, and an unadvise racing a firing on another thread.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/include/event_sinks.h"

namespace {

using namespace kp;
using namespace plat;

// A host's sink: answers the application event id with itself and records its calls.
class Sink : public ScriptableObject {
  public:
    // kAnswer returns the constructor's answer, kFail returns -7, and kThrow throws after the call
    // has been recorded; FailingSinksDoNotStopTheOthers uses all three in one list.
    enum class Mode { kAnswer, kFail, kThrow };
    explicit Sink(int32_t answer = 0, Mode mode = Mode::kAnswer) : answer_(answer), mode_(mode) {}

    // Every call is counted. A nonzero qiAnswer is returned before the interface id is even
    // compared, and only the application events id succeeds; the pointer handed out is qiOut
    // unless qiOut is kSelf, which lets the probe test hand back pointers that cannot be called
    // through.
    int32_t QueryInterface(const InterfaceId* iid, void** out) override {
        ++queries;
        if (qiAnswer != 0) return qiAnswer;
        if (!IsEqualInterfaceId(*iid, iid::kApplicationEvents)) return rc::kNotImplemented;
        *out = qiOut != kSelf ? qiOut : static_cast<plat::Unknown*>(this);
        return 0;
    }
    // AddRef and Release both increment refCalls, so a call to either shows up;
    // HundredSlotsCookiesAndUnadvise expects 0, meaning the list never calls them on its sinks.
    int32_t AddRef() override { return ++refCalls; }
    int32_t Release() override { return ++refCalls; }
    int32_t GetTypeInfo(ClassInfo**) override { return rc::kNotImplemented; }
    // The id, kind, arguments and result pointer are stored before the mode is acted on, so a
    // throwing sink still shows that it was called with the same arguments as the others.
    int32_t Invoke(int32_t id, int32_t kind, const InvokeArgs* args, Variant* result) override {
        events.push_back(id);
        lastKind = kind;
        lastArgs = args;
        lastResult = result;
        if (mode_ == Mode::kThrow) throw std::runtime_error("sink failed");
        return mode_ == Mode::kFail ? -7 : answer_;
    }

    std::vector<int32_t> events;
    int32_t lastKind = -1;
    const InvokeArgs* lastArgs = nullptr;
    // Starts at 1, not null, so the later check for nullptr proves that the list passed null
    // rather than the field never being written.
    Variant* lastResult = reinterpret_cast<Variant*>(1);
    int queries = 0;
    int refCalls = 0;
    // Zero lets QueryInterface answer normally; any other value is returned as the refusal.
    int32_t qiAnswer = 0;
    // What a successful QueryInterface hands out, unless it is the sink itself.
    static inline void* const kSelf = reinterpret_cast<void*>(uintptr_t{1});
    void* qiOut = kSelf;

  private:
    int32_t answer_;
    Mode mode_;
};

// Stands in for the application the list forwards to.
class Owner final : public plat::Unknown {
  public:
    // Answers itself for any id, which is how ForwardsToItsOwner sees that the list's
    // QueryInterface reached the owner.
    int32_t QueryInterface(const InterfaceId*, void** out) override {
        *out = this;
        return 0;
    }
    int32_t AddRef() override { return ++refs; }
    int32_t Release() override { return --refs; }
    // Starts at 1, so an AddRef forwarded through the list gives 2 and the matching Release gives
    // 1; FindEventList's reference leaves it at 2.
    int refs = 1;
};

TEST(EventSinkListTest, HundredSlotsCookiesAndUnadvise) {
    Owner owner;
    Held<EventSinkList> list(&owner);
    std::vector<std::unique_ptr<Sink>> sinks;
    for (uint32_t i = 0; i < EventSinkList::kSlots; ++i) {
        sinks.push_back(std::make_unique<Sink>());
        // Preset to 77 so the test sees that Advise wrote the cookie.
        uint32_t cookie = 77;
        ASSERT_EQ(list.AdviseSink(sinks.back().get(), &cookie), 0);
        // Cookies run from 1 to 100, so 0 is never a valid cookie.
        EXPECT_EQ(cookie, i + 1) << "cookie = slot + 1";
    }
    Sink extra;
    uint32_t cookie = 77;
    // The full list answers -5 and still zeroes the caller's cookie.
    EXPECT_EQ(list.AdviseSink(&extra, &cookie), -5) << "101st sink";
    EXPECT_EQ(cookie, 0u);

    struct {
        uint32_t cookie;
        int32_t code;
        const char* why;
    } const unadvise[] = {
        {0, -8, "cookie 0"}, {101, -8, "cookie 101"}, {0xFFFFFFFF, -8, "huge cookie"},
        {50, 0, "in use"},   {50, -7, "second time"}, {100, 0, "last slot"},
    };
    // Order matters: cookie 50 is freed by the fourth row, so the fifth row finds an empty slot
    // (-7), while 0 and anything above 100 are out of range (-8).
    for (const auto& u : unadvise) {
        SCOPED_TRACE(u.why);
        EXPECT_EQ(list.UnadviseSink(u.cookie), u.code);
    }
    // The first free slot is taken again.
    EXPECT_EQ(list.AdviseSink(&extra, &cookie), 0);
    // With slots 50 and 100 free, Advise takes the lower one.
    EXPECT_EQ(cookie, 50u);
    for (const auto& s : sinks) EXPECT_EQ(s->refCalls, 0) << "the list never counts references";
    EXPECT_EQ(extra.refCalls, 0);
}

TEST(EventSinkListTest, AdviseChecksItsArgumentsAndTheSinkAnswer) {
    Owner owner;
    Held<EventSinkList> list(&owner);
    Sink sink;
    uint32_t cookie = 5;
    // A null cookie pointer or a null sink both answer -4, and the null-sink call still zeroes the
    // cookie.
    EXPECT_EQ(list.AdviseSink(&sink, nullptr), -4);
    EXPECT_EQ(list.AdviseSink(nullptr, &cookie), -4);
    EXPECT_EQ(cookie, 0u);
    sink.qiAnswer = -2;
    EXPECT_EQ(list.AdviseSink(&sink, &cookie), -2) << "the sink's refusal is the answer";
    EXPECT_EQ(cookie, 0u);
    // Firing with no sinks registered answers -1.
    EXPECT_EQ(list.FireEvent(1, nullptr), -1) << "nothing registered";
}

// Sinks whose QueryInterface answers success with something that is no interface the process
// can call through: Advise answers -4 and keeps nothing, so no event ever calls through it. A
// sink whose memory becomes unreadable after Advise counts as -1 at each event, and the sinks
// after it are still called.
TEST(EventSinkListTest, AdviseProbesTheInterfaceTheSinkAnswers) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Two pages with no access; the pointer to their start serves both as an unreadable object and
    // as an unreadable operation table.
    void* const none = mmap(nullptr, 2 * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(none, MAP_FAILED);
    // An object whose operation table lies on the unreadable page.
    void* const objectOnNone[1] = {none};
    // A real sink, moved onto a page that is made unreadable later.
    void* const later =
        mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(later, MAP_FAILED);
    // Placement new on a page of its own, so that mprotect can later make just this sink
    // unreadable while the list still holds it.
    Sink* const movable = new (later) Sink(5);

    const struct {
        const char* why;
        void* answer;
    } rows[] = {
        {.why = "null", .answer = nullptr},
        {.why = "an unreadable object", .answer = none},
        {.why = "an object whose operation table is unreadable",
         .answer = const_cast<void*>(static_cast<const void*>(objectOnNone))},
        {.why = "a small number", .answer = reinterpret_cast<void*>(uintptr_t{16})},
    };
    // For each bad pointer, Advise answers -4 and zeroes the cookie; firing answers -1 and
    // unadvising cookie 1 answers -7, which shows that no slot was filled.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        Owner owner;
        Held<EventSinkList> list(&owner);
        Sink sink;
        sink.qiOut = row.answer;
        uint32_t cookie = 9;
        EXPECT_EQ(list.AdviseSink(&sink, &cookie), -4);
        EXPECT_EQ(cookie, 0u);
        EXPECT_EQ(list.FireEvent(20006, nullptr), -1) << "nothing was registered";
        EXPECT_EQ(list.UnadviseSink(1), -7);
    }

    Owner owner;
    Held<EventSinkList> list(&owner);
    Sink after(3);
    uint32_t cookie = 0;
    ASSERT_EQ(list.AdviseSink(movable, &cookie), 0);
    ASSERT_EQ(list.AdviseSink(&after, &cookie), 0);
    // FireEvent answers with the last sink's result, here 3 from after.
    EXPECT_EQ(list.FireEvent(20006, nullptr), 3);
    EXPECT_EQ(movable->events, std::vector<int32_t>{20006});
    movable->~Sink();
    // The destructor runs first, and then the page is made unreadable, while slot 1 still points
    // at it.
    ASSERT_EQ(mprotect(later, page, PROT_NONE), 0);
    EXPECT_EQ(list.FireEvent(20007, nullptr), 3) << "the sink after it still answers";
    EXPECT_EQ(after.events, (std::vector<int32_t>{20006, 20007}));
    ASSERT_EQ(list.UnadviseSink(2), 0);
    // With after removed, the unreadable sink is the only one left, and its -1 becomes the answer.
    EXPECT_EQ(list.FireEvent(20008, nullptr), -1) << "the unreadable sink counts as -1";
    ASSERT_EQ(list.UnadviseSink(1), 0);

    // A sink that stays readable while its operation table moves onto the unreadable page after
    // Advise: the event finds the table changed and probes it again before calling through it.
    Sink moved(4);
    // Both slots are free again, so moved takes slot 1 and the cookie becomes 1.
    ASSERT_EQ(list.AdviseSink(&moved, &cookie), 0);
    void* table = nullptr;
    // The first pointer-sized word of the object, which the test treats as its operation table, is
    // saved so that it can be restored.
    std::memcpy(&table, static_cast<void*>(&moved), sizeof table);
    std::memcpy(static_cast<void*>(&moved), &none, sizeof none);
    EXPECT_EQ(list.FireEvent(20009, nullptr), -1) << "a table moved onto an unreadable page";
    // The table is restored before the next firing and before moved's destructor runs at the end
    // of the test.
    std::memcpy(static_cast<void*>(&moved), &table, sizeof table);
    EXPECT_EQ(list.FireEvent(20010, nullptr), 4) << "the table back where it was";
    // Only 20010 is recorded, because the firing of 20009 never reached Invoke.
    EXPECT_EQ(moved.events, std::vector<int32_t>{20010});
    ASSERT_EQ(list.UnadviseSink(cookie), 0);
    munmap(later, page);
    munmap(none, 2 * page);
}

TEST(EventSinkListTest, FailingSinksDoNotStopTheOthers) {
    Owner owner;
    Held<EventSinkList> list(&owner);
    // Answers 0, -7, a throw and 3, in that order, so cookies 1 to 4 follow this order.
    Sink first(0), failing(0, Sink::Mode::kFail), throwing(0, Sink::Mode::kThrow), last(3);
    uint32_t cookie = 0;
    for (Sink* s : {&first, &failing, &throwing, &last}) ASSERT_EQ(list.AdviseSink(s, &cookie), 0);

    Variant arg = VariantI4(9);
    InvokeArgs args{&arg, 1};
    // The failures in the middle affect neither the others nor the result; only the last sink's
    // answer is returned.
    EXPECT_EQ(list.FireEvent(20006, &args), 3) << "the last sink's answer";
    for (Sink* s : {&first, &failing, &throwing, &last}) {
        EXPECT_EQ(s->events, std::vector<int32_t>{20006});
        EXPECT_EQ(s->lastKind, kInvokeMethod);
        EXPECT_EQ(s->lastArgs, &args);
        EXPECT_EQ(s->lastResult, nullptr) << "sinks are called without a result";
    }

    // Cookie 4 is last, so the throwing sink, at cookie 3, becomes the last one called.
    ASSERT_EQ(list.UnadviseSink(4), 0);
    EXPECT_EQ(list.FireEvent(20006, &args), -1) << "a throwing sink counts as -1";
    ASSERT_EQ(list.UnadviseSink(3), 0);
    EXPECT_EQ(list.FireEvent(20006, &args), -7) << "the failing sink is now last";
    ASSERT_EQ(list.UnadviseSink(1), 0);
    ASSERT_EQ(list.UnadviseSink(2), 0);
    // With every sink removed, the answer is -1, the same as a list that never had any.
    EXPECT_EQ(list.FireEvent(20006, &args), -1);
}

TEST(EventSinkListTest, ForwardsToItsOwner) {
    Owner owner;
    Held<EventSinkList> list(&owner);
    EXPECT_EQ(list.AddRef(), 2);
    EXPECT_EQ(list.Release(), 1);
    void* out = nullptr;
    EXPECT_EQ(list.QueryInterface(&iid::kBase, &out), 0);
    EXPECT_EQ(out, &owner);

    // Without an owner, QueryInterface answers -1, and AddRef and Release both answer 0.
    Held<EventSinkList> orphan(nullptr);
    EXPECT_EQ(orphan.QueryInterface(&iid::kBase, &out), -1);
    EXPECT_EQ(orphan.AddRef(), 0);
    EXPECT_EQ(orphan.Release(), 0);
}

TEST(EventSourceTest, FindsTheSinkListForTheEventIdOnly) {
    Owner owner;
    Held<EventSinkList> list(&owner);
    Held<EventSource> source(&owner, &list);
    // Preset to a non-null value so the test sees the -2 path clear it.
    void* out = reinterpret_cast<void*>(1);
    // Only the events interface id finds the list; the application's own id answers -2 and clears
    // out.
    EXPECT_EQ(source.FindEventList(&iid::kApplication, &out), -2);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(source.FindEventList(&iid::kApplicationEvents, nullptr), -4);
    EXPECT_EQ(source.FindEventList(&iid::kApplicationEvents, &out), 0);
    EXPECT_EQ(out, static_cast<plat::Unknown*>(&list));
    // The reference taken on success lands on the owner, not on the list.
    EXPECT_EQ(owner.refs, 2) << "one reference taken on the application";
}

TEST(SiteHolderTest, SiteValueAndOwnerlessAnswers) {
    Owner owner;
    Held<SiteHolder> holder(&owner);
    uint32_t site = 99;
    // Before SetSite, GetSite answers -9 and zeroes the value.
    EXPECT_EQ(holder.GetSite(&site), -9);
    EXPECT_EQ(site, 0u);
    EXPECT_EQ(holder.GetSite(nullptr), -4);
    EXPECT_FALSE(holder.HasSite());
    // The site is a plain number, stored and read back as given.
    EXPECT_EQ(holder.SetSite(0x1234), 0);
    EXPECT_EQ(holder.GetSite(&site), 0);
    EXPECT_EQ(site, 0x1234u);
    EXPECT_TRUE(holder.HasSite());
    EXPECT_EQ(holder.Reserved6(), -2);

    Held<SiteHolder> orphan(nullptr);
    void* out = nullptr;
    EXPECT_EQ(orphan.QueryInterface(&iid::kBase, &out), -1);
    EXPECT_EQ(orphan.AddRef(), 0);
    // This orphan's Release answers 1, while the sink list's orphan answers 0; each value is
    // pinned as it is.
    EXPECT_EQ(orphan.Release(), 1);
    EXPECT_EQ(orphan.GetTypeLibrary(&out), -9);
}

// A sink that lingers in its call and knows when it has been freed: a call arriving after its
// unadvise returned is a use after free in the host.
class SlowSink : public ScriptableObject {
  public:
    int32_t QueryInterface(const InterfaceId*, void** out) override {
        *out = static_cast<plat::Unknown*>(this);
        return 0;
    }
    int32_t AddRef() override { return 1; }
    int32_t Release() override { return 1; }
    int32_t GetTypeInfo(ClassInfo**) override { return rc::kNotImplemented; }
    // freed is checked both before and after the 200-microsecond sleep, and inside counts the
    // threads currently in the call, so a firing that overlaps an unadvise or outlives it is
    // caught.
    int32_t Invoke(int32_t, int32_t, const InvokeArgs*, Variant*) override {
        if (freed.load()) callsAfterFree.fetch_add(1);
        inside.fetch_add(1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (freed.load()) callsAfterFree.fetch_add(1);
        inside.fetch_sub(1);
        return 0;
    }
    std::atomic<bool> freed{false};
    std::atomic<int> inside{0};
    std::atomic<int> callsAfterFree{0};
};

TEST(EventSinkListTest, UnadviseWaitsForFiringsOnOtherThreads) {
    Owner owner;
    Held<EventSinkList> list(&owner);
    std::atomic<bool> stop{false};
    std::vector<std::thread> firers;
    // Three threads fire events without pause, so some firing is almost always in progress when
    // UnadviseSink runs.
    for (int t = 0; t < 3; ++t) {
        firers.emplace_back([&] {
            while (!stop.load()) list.FireEvent(22002, nullptr);
        });
    }
    int violations = 0;
    for (int round = 0; round < 200; ++round) {
        auto sink = std::make_unique<SlowSink>();
        uint32_t cookie = 0;
        ASSERT_EQ(list.AdviseSink(sink.get(), &cookie), 0);
        while (sink->inside.load() == 0) std::this_thread::yield();  // caught mid-call
        // UnadviseSink must not return while any thread is still inside this sink's Invoke, so
        // inside must read 0 right after it.
        ASSERT_EQ(list.UnadviseSink(cookie), 0);
        violations += sink->inside.load();  // nobody may still be inside
        // Marked freed only after unadvise has returned, then the wait of 300 microseconds, longer
        // than one call, lets any firing that still held the sink show up as a call after free.
        sink->freed.store(true);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        violations += sink->callsAfterFree.load();
    }
    stop.store(true);
    for (auto& t : firers) t.join();
    EXPECT_EQ(violations, 0);
}

// Unadvising itself from inside its own event must not wait for itself.
class SelfRemovingSink : public Sink {
  public:
    EventSinkList* list = nullptr;
    uint32_t cookie = 0;
    // Starts at 1, so a 0 shows that the unadvise ran and succeeded.
    int32_t removal = 1;
    // Unadvises before delegating. An unadvise that waited for every firing in progress would wait
    // on this very call.
    int32_t Invoke(int32_t id, int32_t kind, const InvokeArgs* args, Variant* result) override {
        removal = list->UnadviseSink(cookie);
        return Sink::Invoke(id, kind, args, result);
    }
};

TEST(EventSinkListTest, SinkMayUnadviseItselfDuringItsEvent) {
    Owner owner;
    Held<EventSinkList> list(&owner);
    SelfRemovingSink self;
    self.list = &list;
    ASSERT_EQ(list.AdviseSink(&self, &self.cookie), 0);
    Sink after;
    uint32_t cookie = 0;
    ASSERT_EQ(list.AdviseSink(&after, &cookie), 0);
    // The answer comes from after, the last sink, whose answer is 0.
    EXPECT_EQ(list.FireEvent(21002, nullptr), 0);
    EXPECT_EQ(self.removal, 0);
    EXPECT_EQ(after.events.size(), 1u) << "the next sink is still called";
    list.FireEvent(21002, nullptr);
    // The second firing does not reach self, so its event count stays at one.
    EXPECT_EQ(self.events.size(), 1u) << "gone after its own unadvise";
}

}  // namespace
