#include "import/write_step.h"

#include "endings/hold.h"
#include "patch/guarded_write.h"

namespace {

const std::string kPrefix = "texloom-import: ";

// What the end of the writes says beyond the outcome, each on its own line.
std::string endWords(const WritesEnded& ended) {
    std::string words;
    if (!ended.timePutBack) {
        words += "\n" + kPrefix + "warning: the SWP file's time couldn't be put back";
    }
    if (!ended.flushed) {
        words += "\n" + kPrefix + "warning: the SWP file couldn't be flushed to the disk";
    }
    return words;
}

}  // namespace

bool writeBlocks(const WriteStep& step, exporter::Failure& failure, std::string& warnings) {
    SwapFile swap;
    switch (openSwapFile(hostPathAsIs(step.swpPath), swap)) {
        case SwapOpen::opened:
            break;
        case SwapOpen::cannotOpen:
            failure = {kPrefix + "can't open SWP file " + step.swpPath + " for writing",
                       ExitStatus::failure};
            return false;
        case SwapOpen::heldElsewhere:
            failure = {kPrefix + "the SWP file " + step.swpPath + " is in use by another run",
                       ExitStatus::failure};
            return false;
        case SwapOpen::replaced:
            failure = {kPrefix + "the SWP file " + step.swpPath + " was moved or replaced",
                       ExitStatus::failure};
            return false;
    }
    if (const std::optional<RefusedBlock> refused = checkPlan(swap.stream, step.blocks)) {
        closeSwapFile(swap);
        failure = {kPrefix + "block " + std::to_string(refused->block.number) +
                       " lies outside the SWP file " + step.swpPath,
                   ExitStatus::invalidLevel};
        return false;
    }

    // The backup holds endings itself, while it writes its files, and lets
    // them go after: it comes before the hold of the writes.
    if (step.beforeFirstWrite && !step.beforeFirstWrite(failure)) {
        closeSwapFile(swap);
        return false;
    }
    // From here on an ending waits until every block is written (or the
    // file put back), the file closed and its time put back.
    holdInterrupts();
    const BlockWriter writer = [&](std::iostream& swp) {
        ChainWritten written;
        for (std::size_t i = 0; i < step.blocks.size(); ++i) {
            if (!step.writeBlock(swp, i)) {
                written.result = PatchResult::ioFailed;
                return written;
            }
            ++written.blocks;
        }
        return written;
    };
    const GuardedWrite done = writeGuarded(swap, step.blocks, writer);
    const WritesEnded ended = endSwapWrites(swap);
    const char* fileState = nullptr;
    switch (done.outcome) {
        case WriteOutcome::written:
            break;
        case WriteOutcome::refused:
            fileState = "; the SWP file is as it was";
            break;
        case WriteOutcome::failedPutBack:
            fileState = "; the SWP file is as it was before the run";
            break;
        case WriteOutcome::failedNotPutBack:
            fileState = ", and it couldn't be put back as it was: restore it from a copy";
            break;
    }
    const bool ok = fileState == nullptr;
    if (!ok) {
        failure = {kPrefix + "can't write block " + std::to_string(done.block) +
                       " into the SWP file " + step.swpPath + fileState,
                   ExitStatus::failure};
    }
    warnings = endWords(ended);
    if (!ok) {
        failure.message += warnings;
        warnings.clear();
    } else if (!warnings.empty()) {
        warnings.erase(0, 1);  // its first line end
    }
    // An ending that arrived ends the program here, as it would have.
    releaseInterrupts();
    return ok;
}
