/*
 * Tests the binary measurement file: the encoder's byte layout (magic, version, the counts P and
 * N, N sample descriptors of 52 bytes, P reference temperatures, then one block per sample with an
 * index and P points of 140 bytes), exact round trips through save and load, how a file with more
 * or fewer samples than configured is mapped, and how damaged or unreadable files are refused
 * without touching the store or the samples. The second half covers the extension appended after
 * that content, which holds reading spreads, sample uncertainties and run records. A reader that
 * knows only the described format must get the same store from it, while the program's loader
 * restores everything and either ignores or warns about foreign or damaged tails.
 */
#include "files/umeasureextension.h"
#include "files/urecoveryfile.h"
#include "files/usaveloadfile.h"
#include "model/csamplelist.h"
#include "support/tempdir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using namespace qm;

namespace {
// Device id equals the index and side A grows by 1 mm per index, so every descriptor differs;
// sizes are given in millimetres and the current in milliamperes.
CSampleList MakeSamples(int count) {
    CSampleList samples;
    for (int i = 0; i < count; ++i) {
        auto s = std::make_unique<CSample>();
        s->SetDevId(i);
        s->SetUse(true);
        s->SetA(1.5 + i, usMilli);
        s->SetB(1.25, usMilli);
        s->SetL(4.0, usMilli);
        s->SetWireL(20.0, usMilli);
        s->SetWireD(0.05, usMilli);
        s->SetCurrent(40.0, usMilli);
        samples.push_back(std::move(s));
    }
    return samples;
}

// Appends a reference temperature and one point per sample in list order, so point j of that
// temperature belongs to samples[j].
void AddTemperature(CMeasrueData& store, const CSampleList& samples, double tref) {
    store.AddTemperature(tref);
    for (const auto* s : samples)
        store.AddPoint(s);
}

// Distinct values everywhere, so that a field read from the wrong place shows.
void FillPoint(CMeasrueData& store, std::size_t k, std::size_t j) {
    const double base = 1000.0 * static_cast<double>(k + 1) + 100.0 * static_cast<double>(j);
    store.SetTamb(k, j, base + 0.125);
    for (int m = 0; m < MeasureModeCount; ++m)
        store.SetModeData(k, j, m, base + m + 0.1, base + m + 0.2, -(base + m + 0.3), base + m + 0.4, m != 2);
}

// Reads a little-endian 32-bit value by shifting in the bytes from the highest address down to the
// lowest.
std::uint32_t U32At(const std::string& bytes, std::size_t offset) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return v;
}
// The same little-endian read over eight bytes, with the bits reinterpreted as a double.
double F64At(const std::string& bytes, std::size_t offset) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return std::bit_cast<double>(v);
}
// Writes v little-endian, lowest byte first, over four bytes that must already exist in the
// string.
void PutU32(std::string& bytes, std::size_t offset, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(v >> (8 * i));
}

// Everything a load may change, to prove that a refused file changed nothing.
std::string Snapshot(const CMeasrueData& store, const CSampleList& samples) {
    return EncodeMeasureFile(store, samples);
}

// Each test gets a fresh temporary folder, three samples from MakeSamples and an empty store.
struct MeasureFileTest : ::testing::Test {
    TempDir dir;
    CSampleList samples = MakeSamples(3);
    CMeasrueData store;

    // Two reference temperatures and three samples, every point filled.
    std::string TwoTemperatureFile() {
        AddTemperature(store, samples, 300.0);
        AddTemperature(store, samples, 325.5);
        for (std::size_t k = 0; k < 2; ++k)
            for (std::size_t j = 0; j < 3; ++j)
                FillPoint(store, k, j);
        // The fixture's store keeps these points, so later checks can compare a loaded store
        // against it.
        return EncodeMeasureFile(store, samples);
    }
};
} // namespace

TEST_F(MeasureFileTest, EmptyStoreIsHeaderAndDescriptorsOnly) {
    samples[1]->SetA(2.5, usMilli);
    samples[2]->SetDevId(-7);
    const std::string bytes = EncodeMeasureFile(store, samples);
    // 171 bytes = 15 header bytes (6 magic, 1 version, two 32-bit counts) + 3 descriptors of 52
    // bytes (a 32-bit id and six doubles). With P = 0, neither a temperature table nor any block
    // follows.
    ASSERT_EQ(bytes.size(), 171u);
    EXPECT_EQ(bytes.substr(0, 7), std::string("QM4750\x01", 7));
    EXPECT_EQ(U32At(bytes, 7), 0u);  // P
    EXPECT_EQ(U32At(bytes, 11), 3u); // N
    // The sample holds metres, so 2.5 mm is 0.0025, while the file stores 2.5.
    EXPECT_EQ(samples[1]->dA, 0.0025);
    // The descriptor of sample 1 starts at 15 + 52 and its id is 1 from MakeSamples. After the id
    // come A, B, L, wire length, wire diameter and current, at 8-byte steps.
    EXPECT_EQ(U32At(bytes, 15 + 52), 1u);
    EXPECT_EQ(F64At(bytes, 15 + 52 + 4), 2.5); // A in millimetres
    EXPECT_EQ(F64At(bytes, 15 + 52 + 12), 1.25);
    EXPECT_EQ(F64At(bytes, 15 + 52 + 20), 4.0);
    EXPECT_EQ(F64At(bytes, 15 + 52 + 28), 20.0);
    EXPECT_EQ(F64At(bytes, 15 + 52 + 36), 0.05);
    EXPECT_EQ(F64At(bytes, 15 + 52 + 44), 40.0); // current in milliamperes
    // -7 is written as its two's complement 32-bit pattern and reads back signed.
    EXPECT_EQ(static_cast<std::int32_t>(U32At(bytes, 15 + 104)), -7);

    // Loading it empties a store that held points and sets the descriptions.
    const auto path = dir / "empty.q47";
    TempDir::Write(path, bytes);
    auto other = MakeSamples(3);
    for (auto* s : other)
        s->SetDevId(42);
    CMeasrueData target;
    AddTemperature(target, other, 280.0);
    // On failure the load is repeated only to print its message.
    ASSERT_TRUE(LoadMeasureFile(path, target, other)) << LoadMeasureFile(path, target, other).Message;
    // The file's P = 0 replaces the held temperature; nothing is added to it.
    EXPECT_EQ(target.GetTemperatureCount(), 0u);
    EXPECT_EQ(other[1]->GetDevId(), 1);
    EXPECT_EQ(other[1]->dA, 2.5 * 0.001);
    EXPECT_EQ(other[2]->GetDevId(), -7);
}

TEST_F(MeasureFileTest, TwoTemperaturesLayoutAndExactRoundTrip) {
    const std::string bytes = TwoTemperatureFile();
    // 1039 = 171 + 2 temperatures × 8 (ending at 187) + 3 blocks × 284. A block is a 4-byte index
    // plus 2 points; a point is Tamb (8) plus four modes of 33 bytes (a flag byte and four
    // doubles).
    ASSERT_EQ(bytes.size(), 1039u);
    EXPECT_EQ(F64At(bytes, 171), 300.0);
    EXPECT_EQ(F64At(bytes, 179), 325.5);
    // Block of sample 1: its index, then the point at the second temperature after the first.
    const std::size_t block1 = 187 + (4 + 2 * 140);
    // Block 1 starts at 187 + 284 = 471 and opens with the sample index.
    EXPECT_EQ(U32At(bytes, block1), 1u);
    const std::size_t point = block1 + 4 + 140;
    // For k = 1 and j = 1 the FillPoint base is 2100, so Tamb is 2100.125.
    EXPECT_EQ(F64At(bytes, point), 2100.125);
    // Modes in the order OFF, DC+, DC-, AC; flag byte, T1, T2, U, I.
    EXPECT_EQ(bytes[point + 8], 1);
    EXPECT_EQ(F64At(bytes, point + 8 + 1), 2100.1);
    // Mode 2 starts 2 × 33 bytes after Tamb. Its U lies at +17, past the flag, T1 and T2.
    EXPECT_EQ(bytes[point + 8 + 2 * 33], 0); // DC- (mode 2) not measured
    EXPECT_EQ(F64At(bytes, point + 8 + 2 * 33 + 17), -2102.3);
    EXPECT_EQ(F64At(bytes, point + 8 + 3 * 33 + 25), 2103.4);

    const auto path = dir / "two.q47";
    ASSERT_TRUE(SaveMeasureFile(path, store, samples));
    // Save writes exactly the bytes EncodeMeasureFile returns.
    EXPECT_EQ(TempDir::Read(path), bytes);

    auto loadedSamples = MakeSamples(3);
    CMeasrueData loaded;
    ASSERT_TRUE(LoadMeasureFile(path, loaded, loadedSamples));
    // Re-encoding the loaded data reproduces every byte, so no value was rounded or moved.
    EXPECT_EQ(EncodeMeasureFile(loaded, loadedSamples), bytes);
    // Loaded points refer to the caller's sample objects.
    EXPECT_EQ(loaded.GetPoint(1, 2).pSample, loadedSamples[2]);
    // Sample 2 at temperature 0 has base 1200.
    EXPECT_EQ(loaded.GetTamb(0, 2), 1200.125);
    EXPECT_FALSE(loaded.GetPoint(0, 0).Mode[mmDcMinus].bMeasured);
}

TEST_F(MeasureFileTest, FewerSamplesInFileThanConfiguredKeepsTheRest) {
    // A file of two samples. Only point (1, 1) gets values; the other points keep what AddPoint
    // gave them.
    auto two = MakeSamples(2);
    two[0]->SetDevId(9);
    AddTemperature(store, two, 300.0);
    AddTemperature(store, two, 310.0);
    FillPoint(store, 1, 1);
    const auto path = dir / "n2.q47";
    ASSERT_TRUE(SaveMeasureFile(path, store, two));

    CMeasrueData loaded;
    samples[2]->SetDevId(77);
    ASSERT_TRUE(LoadMeasureFile(path, loaded, samples));
    EXPECT_EQ(samples[0]->GetDevId(), 9);
    EXPECT_EQ(samples[2]->GetDevId(), 77); // not in the file: keeps its own
    ASSERT_EQ(loaded.GetTemperatureCount(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        // Every temperature still gets a point for the third configured sample, attached to it and
        // unmeasured.
        ASSERT_EQ(loaded.GetPointCount(k), 3u);
        EXPECT_EQ(loaded.GetPoint(k, 2).pSample, samples[2]);
        EXPECT_FALSE(loaded.GetPoint(k, 2).Mode[mmOff].bMeasured);
    }
    EXPECT_EQ(loaded.GetPoint(1, 1).Mode[mmAc].dI, store.GetPoint(1, 1).Mode[mmAc].dI);
}

TEST_F(MeasureFileTest, MoreSamplesInFileThanConfiguredSkipsTheExtraOnes) {
    auto four = MakeSamples(4);
    four[3]->SetDevId(33);
    AddTemperature(store, four, 300.0);
    AddTemperature(store, four, 310.0);
    for (std::size_t j = 0; j < 4; ++j)
        FillPoint(store, 1, j);
    const auto path = dir / "n4.q47";
    ASSERT_TRUE(SaveMeasureFile(path, store, four));

    CMeasrueData loaded;
    // Four samples in the file, three configured: the fourth descriptor is read past and its block
    // is never used.
    ASSERT_TRUE(LoadMeasureFile(path, loaded, samples));
    EXPECT_EQ(loaded.GetTref(0), 300.0); // the table is read after all four descriptors
    EXPECT_EQ(loaded.GetTref(1), 310.0);
    EXPECT_EQ(loaded.GetPointCount(1), 3u);
    for (std::size_t j = 0; j < 3; ++j)
        EXPECT_EQ(loaded.GetTamb(1, j), store.GetTamb(1, j));
    // The third configured sample takes the third descriptor's id, 2, not 33 from the skipped one.
    EXPECT_EQ(samples[2]->GetDevId(), 2);
}

TEST_F(MeasureFileTest, FlagOtherThanOneReadsAsNotMeasuredAndAnyDevIdIsTaken) {
    std::string bytes = TwoTemperatureFile();
    // The first mode flag in the file: block 0 starts at 187, then come 4 bytes of index and 8
    // bytes of Tamb.
    const std::size_t firstFlag = 187 + 4 + 8;
    ASSERT_EQ(bytes[firstFlag], 1);
    // A flag byte other than 1 must read as not measured, while the mode's values are still
    // loaded.
    bytes[firstFlag] = 2;
    // Offset 15 is the id of the first descriptor.
    PutU32(bytes, 15, 1000); // iDevId of sample 0, outside 0..SampleCount-1
    const auto path = dir / "odd.q47";
    TempDir::Write(path, bytes);
    CMeasrueData loaded;
    ASSERT_TRUE(LoadMeasureFile(path, loaded, samples));
    EXPECT_FALSE(loaded.GetPoint(0, 0).Mode[mmOff].bMeasured);
    EXPECT_EQ(loaded.GetPoint(0, 0).Mode[mmOff].dT1, store.GetPoint(0, 0).Mode[mmOff].dT1);
    EXPECT_EQ(samples[0]->GetDevId(), 1000);
}

// Every damaged file is turned away with a message saying what is wrong, and the store and the
// samples stay exactly as they were.
TEST_F(MeasureFileTest, DamagedFilesChangeNothing) {
    const std::string good = TwoTemperatureFile();
    struct Case {
        std::string Name;
        std::string Bytes;
        std::string Fault;
    };
    std::vector<Case> cases;
    // Truncated at every section boundary and one byte either side of it.
    for (std::size_t boundary : {0, 6, 7, 11, 15, 67, 119, 171, 179, 187, 191, 331, 471, 755, 1039}) {
        for (std::size_t cut : {boundary - 1, boundary, boundary + 1}) {
            // Cuts at or past the full size are skipped, since a whole file is not damaged. At
            // boundary 0 only the empty cut is kept, because 0 - 1 wraps to the largest size_t.
            if (cut >= good.size() || (boundary == 0 && cut != 0))
                continue;
            // An empty expected fault matches any message, so only the path prefix and the
            // unchanged state are checked.
            cases.push_back({"cut at " + std::to_string(cut), good.substr(0, cut), ""});
        }
    }
    // The expected total in the message comes from the header's counts.
    cases.push_back({"cut in the points", good.substr(0, 412), "file ends after 412 of 1039 bytes"});
    cases.push_back({"empty", "", "file is empty"});
    for (std::size_t i = 0; i < 6; ++i) {
        std::string bytes = good;
        // XOR with 0x20 changes each magic byte to a different value.
        bytes[i] = static_cast<char>(bytes[i] ^ 0x20);
        cases.push_back({"magic byte " + std::to_string(i), bytes, "not a QM4750 measurement file"});
    }
    {
        std::string bytes = good;
        // Byte 6 holds the format version.
        bytes[6] = 2;
        cases.push_back({"version 2", bytes, "format version 2 is not supported"});
    }
    // These counts disagree with the file's length, and the all-ones values would make the
    // computed size enormous.
    for (auto [offset, value] : std::vector<std::pair<std::size_t, std::uint32_t>>{
             {7, 0xFFFFFFFFu}, {11, 0xFFFFFFFFu}, {7, 3}, {11, 4}}) {
        std::string bytes = good;
        PutU32(bytes, offset, value);
        cases.push_back({(offset == 7 ? "P = " : "N = ") + std::to_string(value), bytes, ""});
    }
    {
        // Only the header is left, so the message must name the 15 bytes read; the total it names
        // is not checked.
        std::string bytes = good.substr(0, 15);
        PutU32(bytes, 7, 0xFFFFFFFFu);
        PutU32(bytes, 11, 0xFFFFFFFFu);
        cases.push_back({"huge counts, header only", bytes, "file ends after 15 of "});
    }
    {
        // A whole file of temperatures without sample blocks: small on disk, huge in memory.
        const std::uint32_t p = MaxMeasureFileTemperatures + 1;
        // Sized exactly for P temperatures with N = 0, so only the temperature cap can refuse it.
        // The expected message assumes the cap is 100000.
        std::string bytes = good.substr(0, 15) + std::string(std::size_t{8} * p, '\0');
        PutU32(bytes, 7, p);
        PutU32(bytes, 11, 0);
        cases.push_back(
            {"too many temperatures", bytes, "file holds 100001 reference temperatures; at most 100000"});
    }

    const auto path = dir / "damaged.q47";
    // Distinct sample descriptions and a store that holds something.
    auto target = MakeSamples(3);
    // Device id 50 and a store holding one filled temperature make any partial load visible in the
    // snapshot.
    for (auto* s : target)
        s->SetDevId(50);
    CMeasrueData held;
    AddTemperature(held, target, 270.0);
    FillPoint(held, 0, 1);
    const std::string before = Snapshot(held, target);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir::Write(path, c.Bytes);
        const FileResult r = LoadMeasureFile(path, held, target);
        EXPECT_FALSE(r.Ok);
        // Every message starts with the file path and a colon.
        EXPECT_NE(r.Message.find(path.string() + ": "), std::string::npos) << r.Message;
        EXPECT_NE(r.Message.find(c.Fault), std::string::npos) << r.Message;
        EXPECT_EQ(Snapshot(held, target), before);
        _sMeasureFile decoded;
        // Decoding the same bytes in memory also fails with a message.
        EXPECT_NE(DecodeMeasureFile(c.Bytes, decoded).Message, "");
    }
}

TEST_F(MeasureFileTest, FilesThatCannotBeReadOrWrittenSaySo) {
    CMeasrueData loaded;
    const std::string before = Snapshot(loaded, samples);
    const FileResult missing = LoadMeasureFile(dir / "missing.q47", loaded, samples);
    EXPECT_FALSE(missing.Ok);
    EXPECT_NE(missing.Message.find("missing.q47"), std::string::npos) << missing.Message;
    // A folder given as the file to load fails too.
    EXPECT_FALSE(LoadMeasureFile(dir.Path(), loaded, samples).Ok);
    EXPECT_EQ(Snapshot(loaded, samples), before);

    // Fills the fixture's store so there is something to save.
    TwoTemperatureFile();
    const FileResult noFolder = SaveMeasureFile(dir / "no-such-folder" / "m.q47", store, samples);
    EXPECT_FALSE(noFolder.Ok);
    EXPECT_NE(noFolder.Message, "");

    // A save that fails leaves the previous file as it was and no temporary file beside it.
    const auto taken = dir / "taken.q47";
    std::filesystem::create_directory(taken);
    TempDir::Write(taken / "inside", "x");
    // Saving onto an existing folder must fail without removing the folder or what it holds.
    EXPECT_FALSE(SaveMeasureFile(taken, store, samples).Ok);
    EXPECT_EQ(TempDir::Read(taken / "inside"), "x");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    // Only taken.q47 remains: no missing.q47, no no-such-folder and no temporary file from the
    // failed saves.
    EXPECT_EQ(entries, 1u);
}

// --- the extension after the described content ---

namespace {

// A measurement with everything the extension keeps, every number distinct.
struct Measurement {
    CSampleList samples = MakeSamples(3);
    CMeasrueData store;

    // Unlike FillPoint, every mode here is measured and U is positive. Each mode gets a known
    // spread whose numbers scale with the base, with start and end times 10.25 s apart.
    Measurement() {
        for (double tref : {300.0, 325.5}) {
            store.AddTemperatureWithPoints(tref, samples);
        }
        for (std::size_t k = 0; k < 2; ++k)
            for (std::size_t j = 0; j < 3; ++j) {
                const double base = 1000.0 * static_cast<double>(k + 1) + 100.0 * static_cast<double>(j);
                store.SetTamb(k, j, base + 0.5);
                for (int m = 0; m < MeasureModeCount; ++m) {
                    store.SetModeData(k, j, m, base + m + 0.1, base + m + 0.2, base + m + 0.3, base + m + 0.4,
                                      true);
                    _sModeSpread s;
                    s.bKnown = true;
                    s.iCount = 50 + static_cast<std::uint32_t>(m);
                    s.T1 = {base * 1e-6, base * 2e-7};
                    s.T2 = {base * 3e-6, base * 4e-7};
                    s.U = {base * 5e-6, base * 6e-7};
                    s.I = {base * 7e-6, base * 8e-7};
                    s.DeltaT = {base * 9e-6, base * 1e-7};
                    s.dStart = 1.7e9 + base + m;
                    s.dEnd = 1.7e9 + base + m + 10.25;
                    store.SetModeSpread(k, j, m, s);
                }
            }
        // Two sample uncertainties and two run records give the extension content beyond defaults;
        // the second run has empty settings and no notices.
        samples[1]->SetUA(0.01, usMilli);
        samples[2]->SetUWireD(0.002, usMilli);
        store.Runs.push_back({"0.1",
                              "built-in simulator, seed 3",
                              "Samples.SampleCount=3\n",
                              1.7e9,
                              1.7e9 + 3600,
                              {{1.7e9 + 60, "instrument restarted; point 300 K, sample 0 measured again"}}});
        store.Runs.push_back({"0.2", "tcp:lab:5025", "", 1.8e9, 0.0, {}});
    }
};

// The measurement file's reader exactly as the format is described: header, descriptors, the
// reference temperature table and the blocks; it never looks further.
bool DescribedRead(const std::string& bytes, CMeasrueData& store, CSampleList& samples) {
    std::size_t pos = 0;
    // Every read goes through bytes.at, so reading past the end throws std::out_of_range; it never
    // returns false.
    auto u8 = [&] { return static_cast<std::uint8_t>(bytes.at(pos++)); };
    auto u32 = [&] {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(u8()) << (8 * i);
        return v;
    };
    auto f64 = [&] {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v |= static_cast<std::uint64_t>(u8()) << (8 * i);
        return std::bit_cast<double>(v);
    };
    // Only the magic and version 1 are checked before reading.
    if (bytes.size() < 7 || bytes.compare(0, 6, "QM4750") != 0 || bytes[6] != 1)
        return false;
    pos = 7;
    store.ClearAll();
    const std::uint32_t p = u32();
    const std::uint32_t n = u32();
    // Descriptors beyond the configured samples are still read, so that the position reaches the
    // temperature table.
    const std::size_t used = std::min<std::size_t>(n, samples.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t id = static_cast<std::int32_t>(u32());
        double v[6];
        for (double& d : v)
            d = f64();
        if (i >= used)
            continue;
        CSample& s = *samples[i];
        s.SetDevId(id);
        s.SetA(v[0], usMilli);
        s.SetB(v[1], usMilli);
        s.SetL(v[2], usMilli);
        s.SetWireL(v[3], usMilli);
        s.SetWireD(v[4], usMilli);
        s.SetCurrent(v[5], usMilli);
    }
    // Each temperature gets one point per configured sample.
    for (std::uint32_t k = 0; k < p; ++k)
        store.AddTemperatureWithPoints(f64(), samples);
    // With P = 0 the file has no blocks, so none is read. Blocks of samples past used are never
    // reached, because reading stops after the loop.
    for (std::size_t j = 0; j < used && p > 0; ++j) {
        // The block's sample index is read and ignored; blocks are taken in file order.
        u32();
        for (std::size_t k = 0; k < p; ++k) {
            store.SetTamb(k, j, f64());
            for (int m = 0; m < MeasureModeCount; ++m) {
                // Only flag value 1 counts as measured, matching the program's loader.
                const bool measured = u8() == 1;
                const double t1 = f64(), t2 = f64(), u = f64(), i = f64();
                store.SetModeData(k, j, m, t1, t2, u, i, measured);
            }
        }
    }
    return true;
}

// Encodes the same measurement with every spread cleared and the five sample uncertainties zeroed
// on copies. The result is the file written when the extension has nothing to hold.
std::string PlainEncoding(const CMeasrueData& store, const CSampleList& samples) {
    CMeasrueData plain;
    plain.Items = store.Items;
    for (auto& item : plain.Items)
        for (auto& point : item.Points)
            point.Spread = {};
    CSampleList bare;
    for (const auto* s : samples) {
        bare.push_back(std::make_unique<CSample>(*s));
        bare.back()->dUA = bare.back()->dUB = bare.back()->dUL = bare.back()->dUWireL = bare.back()->dUWireD =
            0.0;
    }
    // Points are re-attached to the copies, so that the store and the sample list given to the
    // encoder agree.
    for (auto& item : plain.Items)
        for (std::size_t j = 0; j < item.Points.size(); ++j)
            item.Points[j].pSample = bare[j];
    return EncodeMeasureFile(plain, bare);
}

void ExpectSameSpread(const CMeasrueData& a, const CMeasrueData& b) {
    ASSERT_EQ(a.GetTemperatureCount(), b.GetTemperatureCount());
    for (std::size_t k = 0; k < a.GetTemperatureCount(); ++k)
        for (std::size_t j = 0; j < a.GetPointCount(k); ++j)
            for (int m = 0; m < MeasureModeCount; ++m) {
                const _sModeSpread& x = a.GetPoint(k, j).Spread[static_cast<std::size_t>(m)];
                const _sModeSpread& y = b.GetPoint(k, j).Spread[static_cast<std::size_t>(m)];
                EXPECT_EQ(std::memcmp(&x.T1, &y.T1, 5 * sizeof(_sReadingSpread)), 0);
                EXPECT_EQ(x.bKnown, y.bKnown);
                EXPECT_EQ(x.iCount, y.iCount);
                EXPECT_EQ(x.dStart, y.dStart);
                EXPECT_EQ(x.dEnd, y.dEnd);
            }
}

} // namespace

TEST(MeasureExtension, DescribedReaderLoadsTheSameStoreAndTheProgramGetsEverythingBack) {
    Measurement m;
    const std::string bytes = EncodeMeasureFile(m.store, m.samples);
    const std::string plain = PlainEncoding(m.store, m.samples);
    // For 2 temperatures and 3 samples this is 1039 bytes, the layout tested above.
    ASSERT_EQ(plain.size(), MeasureFileSize(2, 3));
    ASSERT_GT(bytes.size(), plain.size());
    // The extension only adds bytes: the start equals the plain encoding, and the extension's
    // magic follows.
    EXPECT_EQ(bytes.substr(0, plain.size()), plain);
    EXPECT_EQ(bytes.substr(plain.size(), 7), "QM47EXT");

    // A reader of the described format: the same store and samples as the file without extension.
    auto describedSamples = MakeSamples(3);
    CMeasrueData described;
    ASSERT_TRUE(DescribedRead(bytes, described, describedSamples));
    // The described reader gets exactly the store of the plain file, so the extension cannot
    // disturb it.
    EXPECT_EQ(EncodeMeasureFile(described, describedSamples), plain);

    // The program: everything, and a save of what it loaded is the same file again.
    TempDir dir;
    TempDir::Write(dir / "m.q47", bytes);
    auto samples = MakeSamples(3);
    CMeasrueData store;
    // Starts non-empty, so the check below proves that the loader cleared it.
    std::string warning = "unset";
    ASSERT_TRUE(LoadMeasureFile(dir / "m.q47", store, samples, &warning).Ok);
    EXPECT_EQ(warning, "");
    ExpectSameSpread(store, m.store);
    EXPECT_EQ(samples[1]->GetUA(usMilli), 0.01);
    EXPECT_EQ(samples[2]->GetUWireD(usMilli), 0.002);
    ASSERT_EQ(store.Runs.size(), 2u);
    EXPECT_EQ(store.Runs[0].Endpoint, "built-in simulator, seed 3");
    EXPECT_EQ(store.Runs[0].Settings, "Samples.SampleCount=3\n");
    EXPECT_EQ(store.Runs[0].dEnd, 1.7e9 + 3600);
    ASSERT_EQ(store.Runs[0].Notices.size(), 1u);
    EXPECT_EQ(store.Runs[0].Notices[0].Text, "instrument restarted; point 300 K, sample 0 measured again");
    EXPECT_EQ(store.Runs[1].Version, "0.2");
    ASSERT_TRUE(SaveMeasureFile(dir / "again.q47", store, samples).Ok);
    // Saving what was loaded reproduces the file, extension included, byte for byte.
    EXPECT_EQ(TempDir::Read(dir / "again.q47"), bytes);

    // An edit of a value keeps the spread; a mode measured again starts without one until stored.
    store.GetPoint(0, 0).Mode[mmAc].dU += 1.0;
    EXPECT_TRUE(store.GetPoint(0, 0).HasSpread());
    store.SetModeData(1, 2, mmOff, 1, 2, 3, 4, true);
    EXPECT_FALSE(store.GetPoint(1, 2).HasSpread());
}

TEST(MeasureExtension, FileWithoutOneIsWrittenAndReadAsDescribed) {
    Measurement m;
    const std::string plain = PlainEncoding(m.store, m.samples);
    _sMeasureFile file;
    ASSERT_TRUE(DecodeMeasureFile(plain, file).Ok);
    // A file without extension decodes with no extension flag, no warning, no spread and no runs.
    EXPECT_FALSE(file.bExtension);
    EXPECT_EQ(file.Warning, "");
    EXPECT_FALSE(file.Point(0, 0).HasSpread());
    EXPECT_TRUE(file.Runs.empty());
}

TEST(MeasureExtension, UnknownTrailingBytesAreIgnoredAndADamagedExtensionIsLeftOutWithAWarning) {
    Measurement m;
    const std::string bytes = EncodeMeasureFile(m.store, m.samples);
    // The extension begins right after the described content, at MeasureFileSize for 2
    // temperatures and 3 samples.
    const std::size_t at = static_cast<std::size_t>(MeasureFileSize(2, 3));
    const std::string plain = bytes.substr(0, at);
    const std::string ext = bytes.substr(at);
    // A body with a check sum that matches, for counts that lie.
    auto sealed = [&](std::string body) {
        // Frames a body as the encoder does: magic, version 1, the body length in four
        // little-endian bytes, the body, then a CRC-32 over all the preceding bytes. Only the
        // content checks can then reject it.
        std::string out = "QM47EXT";
        out += '\1';
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>(body.size() >> (8 * i));
        out += body;
        const std::uint32_t crc = Crc32(out);
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>(crc >> (8 * i));
        return out;
    };
    auto u32 = [](std::uint32_t v) {
        std::string s;
        for (int i = 0; i < 4; ++i)
            s += static_cast<char>(v >> (8 * i));
        return s;
    };
    // The body without its 12-byte frame head and its 4-byte check sum.
    const std::string body = ext.substr(12, ext.size() - 16);
    // Offset of the run count in the body: 8 bytes of counts, then 3 samples × 40 bytes of
    // uncertainties (five doubles), then 6 points × 4 modes of spreads.
    const std::size_t runsAt = 8 + 3 * 40 + 6 * 4 * MeasureExtensionSpreadSize;
    struct Case {
        const char* Name;
        std::string Trailing;
        const char* Warning; // "" : nothing to say
    };
    std::string flipped = ext;
    // Offset 40 lies inside the body, so the check sum no longer matches.
    flipped[40] = static_cast<char>(flipped[40] ^ 1);
    std::string newer = ext;
    // Byte 7 holds the extension's version.
    newer[7] = 2;
    // A tail that does not start with the full magic passes silently, even a single 'Q'. A tail
    // that starts with the magic but is damaged earns a warning. In both cases the extension is
    // dropped.
    const Case cases[] = {
        {"another program's bytes", std::string("\0\1garbage", 9), ""},
        {"one byte", "Q", ""},
        {"magic only", "QM47EXT", "cut short"},
        {"cut in the body", ext.substr(0, ext.size() / 2), "cut short"},
        {"without its check sum", ext.substr(0, ext.size() - 4), "cut short"},
        {"a bit flipped", flipped, "check sum does not match"},
        {"a newer version", newer, "version 2 is not known"},
        {"other counts", sealed(u32(3) + u32(1) + body.substr(8)), "another number of samples"},
        {"runs beyond its length", sealed(body.substr(0, runsAt) + u32(0xFFFFFFFFu)), "counts do not fit"},
        {"a notice text beyond its length", sealed(body.substr(0, runsAt) + u32(1) + u32(0xFFFFFFF0u) + "x"),
         "counts do not fit"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        _sMeasureFile file;
        // The measurement itself always decodes.
        ASSERT_TRUE(DecodeMeasureFile(plain + c.Trailing, file).Ok);
        EXPECT_FALSE(file.bExtension);
        EXPECT_FALSE(file.Point(2, 1).HasSpread());
        EXPECT_TRUE(file.Runs.empty());
        EXPECT_EQ(file.Samples[1].dUA, 0.0);
        // Point takes the sample first: the file's Point(2, 1) is the store's GetPoint(1, 2).
        EXPECT_EQ(file.Point(2, 1).Mode[mmAc].dU, m.store.GetPoint(1, 2).Mode[mmAc].dU);
        if (*c.Warning == '\0')
            EXPECT_EQ(file.Warning, "");
        else
            EXPECT_NE(file.Warning.find(c.Warning), std::string::npos) << file.Warning;
    }
    // The loader names the file in the warning and still loads the measurement.
    TempDir dir;
    // The load succeeds despite the flipped extension byte, and the damage shows only in the
    // warning.
    TempDir::Write(dir / "d.q47", plain + flipped);
    auto samples = MakeSamples(3);
    CMeasrueData store;
    std::string warning;
    ASSERT_TRUE(LoadMeasureFile(dir / "d.q47", store, samples, &warning).Ok);
    EXPECT_EQ(store.GetTemperatureCount(), 2u);
    EXPECT_NE(warning.find((dir / "d.q47").string() + ": "), std::string::npos) << warning;
}

TEST(MeasureExtension, AHugeTailIsNotReadBeyondWhatAnExtensionCanTake) {
    Measurement m;
    TempDir dir;
    const std::string bytes = EncodeMeasureFile(m.store, m.samples);
    // Gigabytes of something else behind a measurement, as a sparse file.
    {
        // Writes the file, then seeks to 3 GiB (3 << 30) and writes one byte, so the file exceeds
        // 3 GiB.
        std::ofstream out(dir / "big.q47", std::ios::binary);
        out << bytes;
        out.seekp(std::streamoff{3} << 30);
        out << 'x';
    }
    _sMeasureFile file;
    // The read succeeds and still finds the extension, so the tail beyond it is not loaded.
    ASSERT_TRUE(ReadMeasureFile(dir / "big.q47", file).Ok);
    EXPECT_TRUE(file.bExtension);
    EXPECT_EQ(file.Runs.size(), 2u);
}
