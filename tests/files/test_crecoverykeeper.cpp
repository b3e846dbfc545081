/*
 * Tests the keeper that writes a copy of the measurement while it is unsaved. A fixture fills a
 * global state with described samples and two reference temperatures. Each test drives the keeper
 * with MeasureChanged, Flush and Discard, then compares the file on disk with what the encoders
 * make from the same state. The keeper runs either synchronously or with a background writer, and
 * in both modes a failed write must show in LastResult.
 */
#include "files/crecoverykeeper.h"

#include "files/urecoveryfile.h"
#include "model/uglobal.h"
#include "support/describedsamples.h"
#include "support/shortsettings.h"
#include "support/tempdir.h"
#include "support/testaccess.h"

#include <gtest/gtest.h>

using namespace qm;

namespace {

class Keeper : public ::testing::Test {
protected:
    TempDir dir;
    GlobalValue g{ShortSettings(dir)};
    std::filesystem::path file = RecoveryFilePath(dir / "data");

    Keeper() {
        g.bWriteBackAtExit = false;
        DescribeSamples(g);
        for (double t : {300.0, 310.0}) {
            g.MeasureData.AddTemperature(t);
            for (const auto* s : g.Samples)
                g.MeasureData.AddPoint(s);
        }
        // Sample 1 is put out of use so that the copy must carry use flags that differ between
        // samples.
        g.Samples[1]->SetUse(false);
    }

    std::string OnDisk() const { return TempDir::Read(file); }
    std::string Expected() const { return EncodeRecoveryFile(g.MeasureData, g.Samples); }
};

TEST_F(Keeper, WritesOnlyWhileSomethingIsUnsavedAndDiscardRemovesTheCopy) {
    CRecoveryKeeper keeper(g, file, kfRecoveryCopy, false);
    // While the measurement counts as saved, a change writes nothing, however often it is
    // reported.
    TestAccess::SetMeasureSaved(g, true);
    keeper.MeasureChanged();
    keeper.MeasureChanged();
    EXPECT_FALSE(std::filesystem::exists(file));

    TestAccess::SetMeasureSaved(g, false);
    keeper.MeasureChanged();
    EXPECT_EQ(OnDisk(), Expected());
    g.MeasureData.DeleteTemperature(0);
    // After a temperature is deleted, the copy is rewritten to match the smaller store.
    keeper.MeasureChanged();
    EXPECT_EQ(OnDisk(), Expected());

    TestAccess::SetMeasureSaved(g, true);
    keeper.Discard();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(keeper.LastResult());
    // Only the two writes made while unsaved are counted; Discard removes the file without adding
    // a write.
    EXPECT_EQ(keeper.WriteCount(), 2u);
}

TEST_F(Keeper, MeasureFileFormatIsAPlainLoadableMeasurement) {
    const auto out = dir / "run.q47";
    CRecoveryKeeper keeper(g, out, kfMeasureFile, false);
    TestAccess::SetMeasureSaved(g, false);
    keeper.MeasureChanged();
    EXPECT_EQ(TempDir::Read(out), EncodeMeasureFile(g.MeasureData, g.Samples));
}

TEST_F(Keeper, BackgroundWriterKeepsTheNewestStateAndFinishesBeforeItEnds) {
    TestAccess::SetMeasureSaved(g, false);
    {
        CRecoveryKeeper keeper(g, file, kfRecoveryCopy, true);
        // Fifty quick changes may be merged into fewer writes by the background writer, but after
        // Flush the file must hold the last state.
        for (int i = 0; i < 50; ++i) {
            g.MeasureData.SetModeData(0, 0, mmOff, 300 + i, 299, i, 40, true);
            keeper.MeasureChanged();
        }
        keeper.Flush();
        EXPECT_EQ(OnDisk(), Expected());
        EXPECT_GE(keeper.WriteCount(), 1u);
        EXPECT_LE(keeper.WriteCount(), 50u);

        // Discard is queued behind any pending write, so the Flush after it must find the file
        // gone.
        keeper.Discard();
        keeper.Flush();
        EXPECT_FALSE(std::filesystem::exists(file));

        g.MeasureData.SetTamb(1, 2, 296.5);
        keeper.MeasureChanged(); // not flushed: the destructor finishes it
    }
    EXPECT_EQ(OnDisk(), Expected());
}

TEST_F(Keeper, AFailedWriteIsReportedAndTheRunGoesOn) {
    // A plain file where a folder is needed makes creating the copy fail on any platform, with no
    // need to change permissions.
    TempDir::Write(dir / "blocker", "a file where the folder should be");
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "synchronous");
        CRecoveryKeeper keeper(g, dir / "blocker" / "recovery.q47r", kfRecoveryCopy, background);
        TestAccess::SetMeasureSaved(g, false);
        keeper.MeasureChanged();
        keeper.Flush();
        const FileResult last = keeper.LastResult();
        EXPECT_FALSE(last);
        // The message names the failing path, so it is clear which file was not written.
        EXPECT_NE(last.Message.find("blocker"), std::string::npos) << last.Message;
    }
}

} // namespace
