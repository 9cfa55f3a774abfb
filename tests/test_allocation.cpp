// The program's global allocation functions: large blocks usable, given back
// when freed and placed where the kernel may back them with huge pages;
// alignment honoured; an impossible size refused as the standard says.
#include <QTest>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t MiB = size_t(1) << 20;

size_t residentBytes()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return size_t(resident) * size_t(sysconf(_SC_PAGESIZE));
}

bool kernelOffersHugePages()
{
    std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    return std::getline(setting, line) && line.find("[never]") == std::string::npos;
}

// The "THPeligible" line of the mapping that holds the address.
int hugePageEligible(const void *address)
{
    std::ifstream maps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    const uintptr_t a = uintptr_t(address);
    while (std::getline(maps, line)) {
        unsigned long long from, to;
        if (std::sscanf(line.c_str(), "%llx-%llx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
            inside = a >= from && a < to;
            continue;
        }
        if (inside && line.rfind("THPeligible:", 0) == 0) return std::atoi(line.c_str() + 12);
    }
    return -1;
}

// Where a refused block would go: kept, so that the call is not left out.
void *volatile kept = nullptr;

int handlerCalls = 0;
void failingHandler()
{
    ++handlerCalls;
    std::set_new_handler(nullptr);
}

}  // namespace

class TestAllocation : public QObject {
    Q_OBJECT
private slots:
    void largeBlockIsUsableAndGivenBack()
    {
        const size_t size = 64 * MiB + 123;
        const size_t before = residentBytes();
        auto *block = new char[size];
        std::memset(block, 'x', size);
        block[size - 1] = 'y';
        QCOMPARE(block[0], 'x');
        QCOMPARE(block[size - 1], 'y');
        QVERIFY(residentBytes() >= before + 60 * MiB);
        if (kernelOffersHugePages()) QCOMPARE(hugePageEligible(block + size / 2), 1);
        delete[] block;
        // A sanitizer keeps its shadow of the block, an eighth of its size.
        QVERIFY2(residentBytes() < before + size / 4, "the block stays resident after it is freed");
    }

    // Many large blocks at once, freed in another order than they came.
    void manyLargeBlocksComeAndGo()
    {
        const size_t before = residentBytes();
        std::vector<std::unique_ptr<char[]>> blocks;
        for (int i = 0; i < 40; ++i) {
            blocks.emplace_back(new char[2 * MiB + size_t(i) * 4096]);
            blocks.back()[0] = char(i);
            blocks.back()[2 * MiB - 1] = char(i + 1);
        }
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(blocks[size_t(i)][0], char(i));
            QCOMPARE(blocks[size_t(i)][2 * MiB - 1], char(i + 1));
        }
        for (size_t i = 0; i < blocks.size(); i += 2) blocks[i].reset();
        blocks.clear();
        QVERIFY2(residentBytes() < before + 8 * MiB, "freed blocks stay resident");
    }

    // A std::vector<char> grown step by step moves its bytes at every growth.
    void growingVectorKeepsItsBytes()
    {
        std::vector<char> bytes;
        for (size_t i = 0; i < 12 * MiB; ++i) bytes.push_back(char(i * 7));
        for (size_t i = 0; i < bytes.size(); i += 4093) QCOMPARE(bytes[i], char(i * 7));
    }

    void alignmentIsHonoured_data()
    {
        QTest::addColumn<size_t>("size");
        QTest::addColumn<size_t>("alignment");
        QTest::newRow("small, 64") << size_t(100) << size_t(64);
        QTest::newRow("small, 4096") << size_t(5000) << size_t(4096);
        QTest::newRow("large, 64") << 3 * MiB << size_t(64);
        QTest::newRow("large, 4 MiB") << 5 * MiB << 4 * MiB;
    }
    void alignmentIsHonoured()
    {
        QFETCH(size_t, size);
        QFETCH(size_t, alignment);
        void *block = ::operator new(size, std::align_val_t(alignment));
        QCOMPARE(uintptr_t(block) % alignment, uintptr_t(0));
        std::memset(block, 1, size);
        ::operator delete(block, size, std::align_val_t(alignment));
    }

    void impossibleSizeIsRefused()
    {
        const size_t absurd = SIZE_MAX / 2;
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, kept = ::operator new(absurd));
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, kept = ::operator new[](absurd));
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, kept = ::operator new(absurd, std::align_val_t(64)));
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, kept = ::operator new(SIZE_MAX));
        kept = ::operator new(absurd, std::nothrow);
        QVERIFY(kept == nullptr);
        kept = ::operator new[](absurd, std::nothrow);
        QVERIFY(kept == nullptr);
        // More than the address space holds, as a container asks for it.
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, std::vector<char>(size_t(1) << 50));
    }

    // The new-handler is given its chance before the refusal.
    void newHandlerIsCalledBeforeRefusal()
    {
        handlerCalls = 0;
        std::set_new_handler(failingHandler);
        QVERIFY_THROWS_EXCEPTION(std::bad_alloc, kept = ::operator new(SIZE_MAX / 2));
        QCOMPARE(handlerCalls, 1);
        QVERIFY(!std::get_new_handler());
    }
};

QTEST_APPLESS_MAIN(TestAllocation)
#include "test_allocation.moc"
