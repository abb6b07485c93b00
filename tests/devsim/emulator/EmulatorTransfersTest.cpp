// Bulk transfers of the emulated machine: texts and device files in pieces, device-file
// writes, raw print data, and the bulk faults.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/devsim/emulator/EmulatorHost.h"

namespace devsim::test {
namespace {

// Fills the buffer with 1, 2, 3 and so on; the uint8_t counter wraps, so index 255 holds 0.
// Pattern(3) is {1, 2, 3}, which keeps short files easy to tell apart.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> data(size);
    std::iota(data.begin(), data.end(), uint8_t{1});
    return data;
}

// Reads a text as the host does: 2048-byte pieces until one ends with NUL.
std::vector<size_t> ReadTextPieces(Host& host, std::vector<uint8_t>& text) {
    std::vector<size_t> pieces;
    // The guard caps the read at 100 pieces, so a text that never ends with NUL cannot loop
    // forever; an empty piece also ends the read.
    for (int guard = 0; guard < 100; ++guard) {
        const auto piece = host.Bulk(2048);
        if (piece.empty()) break;
        pieces.push_back(piece.size());
        text.insert(text.end(), piece.begin(), piece.end());
        // Only a piece whose last byte is NUL ends the text. A full 2048-byte piece without one
        // needs another read, which is why a 2048-byte text arrives as {2048, 1}.
        if (piece.back() == 0) break;
    }
    return pieces;
}

// Reads a device file as the host does: size query, read command, pieces of
// min(remaining, 4096) and one final 1-byte read.
std::vector<uint8_t> ReadDeviceFile(Host& host, uint16_t sizeCode, std::vector<size_t>* pieces = nullptr) {
    // The size query takes three steps: send the size code, wait for acceptance, then read the
    // 4-byte size reply as a host-order word.
    EXPECT_TRUE(host.Send(sizeCode));
    host.WaitAccepted();
    const auto sizeReply = host.Query(3, 4);
    EXPECT_EQ(sizeReply.size(), 4u);
    size_t remaining = NativeWord(sizeReply, 0);
    // The read command is the code after the size code. Once it is accepted, neither the pending
    // bit 0x40 nor 0x10 may still be set.
    EXPECT_TRUE(host.Send(sizeCode + 1));
    EXPECT_EQ(host.WaitAccepted() & 0x50, 0u);
    std::vector<uint8_t> file;
    // Each request is min(remaining, 4096), so a piece never exceeds what is left. An empty piece
    // leaves remaining unchanged, and the guard then ends the loop.
    for (int guard = 0; remaining > 0 && guard < 1000; ++guard) {
        const auto piece = host.Bulk(std::min<size_t>(remaining, 4096));
        if (pieces && !piece.empty()) pieces->push_back(piece.size());
        file.insert(file.end(), piece.begin(), piece.end());
        remaining -= piece.size();
    }
    // The machine queues one byte beyond the file, so the pending count is size + 1 (101 for a
    // 100-byte file).
    EXPECT_EQ(host.Bulk(1).size(), 1u) << "the final 1-byte read";
    return file;
}

TEST(EmulatorBulkText, SystemReportAndDeviceIdComeInPiecesEndingWithNul) {
    struct Case {
        size_t length;
        std::vector<size_t> pieces;
    };
    // Expected pieces include the NUL. 5000 + 1 bytes split as 2048, 2048, 905. A 2047-byte text
    // with its NUL fits one piece. 2048 needs a NUL-only second piece. An empty text is just the
    // NUL.
    const Case cases[] = {
        {5000, {2048, 2048, 905}},
        {2047, {2048}},
        {2048, {2048, 1}},
        {0, {1}},
    };
    for (const Case& c : cases) {
        MachineEmulator m;
        const std::string report(c.length, 'r');
        m.SetStoredText(code::kSystemReport, report);
        Host host(m);
        ASSERT_TRUE(host.Send(code::kSystemReport));
        // Until the status shows acceptance, a bulk read returns nothing.
        EXPECT_EQ(host.Bulk(2048).size(), 0u) << "no data before acceptance";
        host.WaitAccepted();
        std::vector<uint8_t> text;
        EXPECT_EQ(ReadTextPieces(host, text), c.pieces) << c.length;
        // Building the string from the buffer stops at the NUL, so it compares only the text
        // itself.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), report);
        EXPECT_EQ(m.PendingBulkIn(), 0u);
    }

    // No text is stored here, so this checks the emulator's own device ID text.
    MachineEmulator m;
    Host host(m);
    ASSERT_TRUE(host.Send(code::kDeviceIdText));
    host.WaitAccepted();
    std::vector<uint8_t> text;
    ReadTextPieces(host, text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.data())), m.DeviceIdText());
}

TEST(EmulatorDeviceFile, ReadsInPiecesWithTheFinalByteForBothFiles) {
    struct Case {
        int which;
        uint16_t sizeCode;
        size_t size;
        std::vector<size_t> pieces;
    };
    // 9000 bytes split as 4096, 4096, 808. Unlike a text, exactly 4096 bytes is one piece. An
    // empty file yields no pieces, only the final byte.
    const Case cases[] = {
        {0, code::kParameterFileSize, 9000, {4096, 4096, 808}},
        {1, code::kSecondFileSize, 4096, {4096}},
        {0, code::kParameterFileSize, 0, {}},
    };
    for (const Case& c : cases) {
        MachineEmulator m;
        m.SetDeviceFile(c.which, Pattern(c.size));
        // The other file holds Pattern(3), so reading the wrong file would give a visibly
        // different result.
        m.SetDeviceFile(1 - c.which, Pattern(3));
        Host host(m);
        std::vector<size_t> pieces;
        EXPECT_EQ(ReadDeviceFile(host, c.sizeCode, &pieces), Pattern(c.size)) << c.size;
        EXPECT_EQ(pieces, c.pieces) << c.size;
        EXPECT_EQ(m.PendingBulkIn(), 0u) << "nothing left behind for the next transfer";
    }
}

TEST(EmulatorDeviceFile, OlderMachineRowsWithA16BitSize) {
    // With zero pending and executing polls, commands take effect without a WaitAccepted.
    MachineEmulator m({.byteSwapped = true, .statusForm = StatusForm::Older, .pendingPolls = 0, .executingPolls = 0});
    for (CommandRow& row : DeviceFileCommands(0x2200, 0x2201, 0x2202, 2)) m.AddCommand(std::move(row));
    m.SetStored(0x2201, Pattern(0x0102));
    Host host(m);
    ASSERT_TRUE(host.Send(0x2200));
    // The 16-bit size 0x0102 (258) comes back as two bytes, high byte first.
    EXPECT_EQ(host.Query(3, 4), Bytes({0x01, 0x02}));
    ASSERT_TRUE(host.Send(0x2201));
    EXPECT_EQ(host.Bulk(4096), Pattern(0x0102));
    EXPECT_EQ(host.Bulk(1).size(), 1u);
}

TEST(EmulatorDeviceFile, ANewTransferReplacesUnreadData) {
    MachineEmulator m;
    m.SetDeviceFile(0, Pattern(100));
    m.SetStoredText(code::kSystemReport, "report");
    Host host(m);
    ASSERT_TRUE(host.Send(code::kParameterFileRead));
    host.WaitAccepted();
    // 100 file bytes plus the final byte.
    EXPECT_EQ(m.PendingBulkIn(), 101u);
    host.Bulk(10);
    ASSERT_TRUE(host.Send(code::kSystemReport));
    host.WaitAccepted();
    // The new command drops the 91 unread bytes; only the report and its NUL come back.
    EXPECT_EQ(host.Bulk(2048), Bytes({'r', 'e', 'p', 'o', 'r', 't', 0}));
}

TEST(EmulatorDeviceFile, WriteReplacesTheFileOnlyWhenComplete) {
    MachineEmulator m;
    m.SetDeviceFile(0, std::vector<uint8_t>(6000, 0xEE));
    m.SetDeviceFile(1, Pattern(5));
    Host host(m);
    ASSERT_TRUE(host.Send(code::kParameterFileWrite));
    EXPECT_EQ(host.WaitAccepted() & 0x50, 0u);
    const auto data = Pattern(6000);
    // The write expects as many bytes as the file already holds (6000). The first 4096 leave the
    // file untouched. A further 1905 would make 6001 and is refused. 1904 completes the file.
    ASSERT_TRUE(m.BulkOut(data.data(), 4096));
    EXPECT_EQ(m.DeviceFileContents(0), std::vector<uint8_t>(6000, 0xEE)) << "half a write changes nothing";
    EXPECT_FALSE(m.BulkOut(data.data() + 4096, 1905)) << "more than the file holds stalls";
    ASSERT_TRUE(m.BulkOut(data.data() + 4096, 1904));
    EXPECT_EQ(m.DeviceFileContents(0), data);
    EXPECT_EQ(m.DeviceFileContents(1), Pattern(5));
    // Bytes taken as a file write never show up as a print job.
    EXPECT_TRUE(m.PrintJobs().empty());

    // The written file reads back; the second file keeps its own.
    EXPECT_EQ(ReadDeviceFile(host, code::kParameterFileSize), data);
    EXPECT_EQ(ReadDeviceFile(host, code::kSecondFileSize), Pattern(5));
}

TEST(EmulatorDeviceFile, WriteOfAnEmptyFileWaitsForNoData) {
    MachineEmulator m;
    Host host(m);
    // The second file is empty, so its write expects zero bytes and finishes at once.
    ASSERT_TRUE(host.Send(code::kSecondFileWrite));
    host.WaitAccepted();
    const uint8_t byte = 7;
    ASSERT_TRUE(m.BulkOut(&byte, 1));
    EXPECT_TRUE(m.DeviceFileContents(1).empty());
    ASSERT_EQ(m.PrintJobs().size(), 1u) << "data after the write is print data";
}

TEST(EmulatorPrint, WholeJobsAndRawBulkData) {
    MachineEmulator m;
    Host host(m);
    const auto a = Bytes({1, 2, 3});
    const auto b = Bytes({4, 5});
    // Consecutive raw writes join into one job {1, 2, 3, 4, 5}. ReceivePrintJob adds a separate
    // named job. A command ends the raw job, so later data starts another.
    ASSERT_TRUE(m.BulkOut(a.data(), a.size()));
    ASSERT_TRUE(m.BulkOut(b.data(), b.size()));
    m.ReceivePrintJob(Bytes({9, 9}), "cut.prn");
    ASSERT_TRUE(m.BulkOut(a.data(), a.size()));
    ASSERT_TRUE(host.Send(0x101));  // a command ends raw print data
    ASSERT_TRUE(m.BulkOut(b.data(), b.size()));
    const auto jobs = m.PrintJobs();
    ASSERT_EQ(jobs.size(), 4u);
    EXPECT_EQ(jobs[0].data, Bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(jobs[1].documentName, "cut.prn");
    EXPECT_EQ(jobs[1].data, Bytes({9, 9}));
    EXPECT_EQ(jobs[2].data, a);
    EXPECT_EQ(jobs[3].data, b);
}

TEST(EmulatorBulkFaults, EmptyReadsForAWhileOrForEver) {
    MachineEmulator m;
    m.SetStoredText(code::kSystemReport, "x");
    Host host(m);
    // The first three bulk reads report a count of 0; the fourth delivers the data.
    m.SetFaults({.emptyBulkReads = 3});
    ASSERT_TRUE(host.Send(code::kSystemReport));
    host.WaitAccepted();
    for (int i = 0; i < 3; ++i) {
        int n = -1;
        host.Bulk(2048, &n);
        EXPECT_EQ(n, 0) << i;
    }
    EXPECT_EQ(host.Bulk(2048), Bytes({'x', 0}));

    // Every read stays empty, and the 2 bytes ('x' and NUL) remain pending.
    m.SetFaults({.bulkNeverReady = true});
    ASSERT_TRUE(host.Send(code::kSystemReport));
    host.WaitAccepted();
    for (int i = 0; i < 50; ++i) EXPECT_TRUE(host.Bulk(2048).empty());
    EXPECT_EQ(m.PendingBulkIn(), 2u);
}

TEST(EmulatorBulkFaults, TransferDataFlowsOnlyOnceAccepted) {
    // The second case fails only the read code, after acceptance. It still loads 10 file bytes
    // plus the final byte.
    const Faults cases[] = {
        {.neverAccepted = true},
        {.onlyCode = code::kParameterFileRead, .failAfterAcceptance = true},
    };
    for (const Faults& faults : cases) {
        MachineEmulator m;
        m.SetDeviceFile(0, Pattern(10));
        m.SetFaults(faults);
        Host host(m);
        ASSERT_TRUE(host.Send(code::kParameterFileRead));
        // Five status polls give the emulator its chances to accept the command.
        for (int i = 0; i < 5; ++i) host.Flags();
        // Failing after acceptance still delivers what was accepted; never accepting does not.
        EXPECT_EQ(m.PendingBulkIn(), faults.neverAccepted ? 0u : 11u);
    }
}

}  // namespace
}  // namespace devsim::test
