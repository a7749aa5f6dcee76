// The parser module loaded once for the tests, and a drawing run through
// the host's driver into the recorder.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "harness/ModuleLoader.h"
#include "harness/ParserDriver.h"
#include "harness/ZGMBackends.h"
#include "testsupport/TempDir.h"

namespace parsertest {

inline lghost::ParserEntry &Entry()
{
    static lghost::ParserEntry entry = [] {
        lghost::ParserEntry e;
        lghost::ModuleDescription desc;
        lghost::ModuleEntryInfo info;
        std::string error;
        if (!lghost::FindModuleEntry("Parser", ModuleKind::parser, lghost::PluginDirectories(), desc, info, error))
            ADD_FAILURE() << error;
        else if (lghost::LoadedModule *m = lghost::LoadedModule::Load(desc, error)) {
            e.module = m;
            e.symbol = info.symbol;
            e.proc = m->entry(info.symbol, error);
        }
        return e;
    }();
    return entry;
}

struct Drawn {
    lghost::ParserRunReport report;
    std::string trace;
};

// Runs the bytes as a drawing file; nothing may be left allocated and the
// host's table must come back unchanged.
inline Drawn RunFile(const std::string &bytes, lghost::ParserRunOptions opts = {})
{
    testsupport::TempDir dir("vfp");
    std::string path = dir.file("d.vf");
    std::ofstream(path, std::ios::binary) << bytes;
    Drawn out;
    lghost::ZGMRecorder recorder(&out.trace);
    if (!opts.report) opts.report = [](const std::string &, const std::string &) {};
    out.report = lghost::RunParserFile(Entry(), path, lghost::SinkProcs(), &recorder, opts);
    EXPECT_EQ(out.report.liveBlocks, 0);
    EXPECT_TRUE(out.report.hostError.empty()) << out.report.hostError;
    return out;
}

}  // namespace parsertest
