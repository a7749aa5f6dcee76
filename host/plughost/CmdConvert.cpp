// plughost convert: many images to one format at once. Each image is read
// and written as `save` does, on worker processes: modules keep state of
// their own and the host layer serves one run at a time, so a worker is a
// process, which also keeps a module that fails badly on a damaged file
// from taking the others with it.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Commands.h"
#include "Terminal.h"
#include "harness/FormatFiles.h"

namespace fs = std::filesystem;

namespace plughost {

namespace {

// kHelp is a printf format whose one %s takes kWriteConversionHelp, so any literal percent sign
// added to this text has to be doubled.
const char *kHelp =
    "usage: plughost convert IN... (--to EXT | --format MODULE) [options]\n"
    "\n"
    "Converts every image IN, and every file of a folder IN, to the format EXT names\n"
    "(png, jpg, pam, gif, pcx, sgi ...: any extension 'save' writes) or that the\n"
    "format module MODULE writes. Each is read by whatever reads it and written\n"
    "beside it under the new extension, or into --out-dir. Several images are\n"
    "converted at once, on worker processes; one that fails (a damaged file) does\n"
    "not stop the others. An output that exists is left alone unless --force is\n"
    "given. Images are converted as 'save' converts them: a mode the format lacks\n"
    "is changed (RGB to a palette for GIF, said in the summary).\n"
    "\n"
    "options:\n"
    "  --to EXT              the outputs' extension, with or without its dot\n"
    "  --format MODULE       write through the format module MODULE; without --to\n"
    "                        the outputs take its first extension\n"
    "  --out-dir DIR         write the outputs into DIR (made when missing)\n"
    "  -j, --jobs N          N images at once (default: the number of cores)\n"
    "  --force               overwrite outputs that exist\n"
    "  --mode M              write the outputs as grey, rgb, cmyk, lab or indexed\n"
    "%s"
    "  --jpeg-quality Q      quality of JPEG outputs, 0 (smallest) to 6 (best)\n"
    "  -v, --verbose         list every image converted and what was done to it\n"
    "\n"
    "A line on a terminal shows how far the batch is; at the end a summary tells\n"
    "how many images were converted, skipped (the output exists) and failed, each\n"
    "failure with its message, and what the modules warned of. The exit status is 0\n"
    "when none failed, else 1. Ctrl-C stops the batch: images being written are\n"
    "abandoned whole, none is left half written.\n";

// A job starts pending, or is settled as failed or skipped before any worker runs. A pending job
// becomes running when it is sent to a worker, and converted or failed when its result comes back
// or its worker dies. Whatever is still pending or running when the loop ends is counted as not
// started.
enum class State { pending, running, converted, skipped, failed };

struct Job {
    // out is the input's stem plus the new extension, placed in the input's folder or in
    // --out-dir.
    std::string in, out;
    State state = State::pending;
    std::string message;             // why it failed or was skipped
    std::vector<std::string> notes;  // what the modules and the host said meanwhile
    std::vector<std::string> told;   // conversions (colours reduced)
};

// Each worker is one child process. The parent keeps only the write end of its task pipe and the
// read end of its result pipe, and -1 marks a descriptor already closed or a slot with no process.
struct Worker {
    pid_t pid = -1;
    int task = -1;    // the parent writes job numbers here
    int result = -1;  // and reads results from here
    long job = -1;    // the job it works on, or -1
    // Bytes read from the result pipe that do not yet make a whole result; TakeResults consumes
    // whole results from its front.
    std::string buffer;
};

// Results travel as "JOB STATUS NOTES TOLD LENGTH\n" and LENGTH bytes: the
// message, then NOTES and TOLD lines, each ending in '\n'.
std::vector<std::string> Lines(const std::string &text)
{
    // Splits on '\n', trims trailing '\r' and spaces, and drops the lines that end up empty, so "a
    // \n\nb" gives {"a", "b"}; a last line without '\n' is kept.
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        std::string line = text.substr(at, nl - at);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty()) out.push_back(line);
        at = nl + 1;
    }
    return out;
}

// Loops over partial writes and retries on EINTR. It returns false on an error or a zero-byte
// write, which in the parent (SIGPIPE ignored) is how a pipe whose reader has gone shows up.
bool WriteAll(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

std::string ReadCaptured(int fd)
{
    std::string text;
    char buf[4096];
    // Rewinds first, because the captured output was written through the same offset; if the seek
    // fails it returns nothing.
    if (lseek(fd, 0, SEEK_SET) < 0) return text;
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    return text;
}

// A worker: takes job numbers, one a line, until its task pipe closes.
[[noreturn]] void WorkerMain(int taskFd, int resultFd, const std::vector<Job> &jobs, const WriteChoice &write)
{
    // What the modules and the host print goes with the job's result.
    const int capture = memfd_create("plughost-convert", 0);
    // Without a memfd, the modules' output goes to the inherited stdout and stderr and the job's
    // notes stay empty.
    if (capture >= 0) {
        dup2(capture, STDOUT_FILENO);
        dup2(capture, STDERR_FILENO);
    }
    InstallInterruptHandler();
    std::string pending;
    char buf[256];
    for (;;) {
        size_t nl;
        // Reads until a whole job line is buffered. EOF or an error means the parent closed the
        // task pipe (no more work), so the worker exits with status 0.
        while ((nl = pending.find('\n')) == std::string::npos) {
            ssize_t n = ::read(taskFd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) _exit(0);
            pending.append(buf, size_t(n));
        }
        const long j = std::strtol(pending.substr(0, nl).c_str(), nullptr, 10);
        pending.erase(0, nl + 1);
        // A job number outside the list ends the worker with status 2, which the parent reports
        // through HowItEnded.
        if (j < 0 || size_t(j) >= jobs.size()) _exit(2);
        // Truncating and rewinding gives each job only the output printed while it ran.
        if (capture >= 0) {
            (void)ftruncate(capture, 0);
            lseek(capture, 0, SEEK_SET);
        }
        int status = 0;
        std::string message;
        std::vector<std::string> told;
        // A per-job copy, so that toldOut points at this job's own list of conversions.
        WriteChoice choice = write;
        choice.toldOut = &told;
        try {
            ApplyRunOptions(RunOptions{});
            lghost::Document doc = ReadImageArgument(jobs[size_t(j)].in, jobs[size_t(j)].out, false, true);
            WriteImageArgument(doc, jobs[size_t(j)].out, choice);
            CheckScriptOutcome("convert");
        } catch (const UsageError &e) {
            status = 1;
            message = e.message;
        } catch (const std::exception &e) {
            status = 1;
            message = e.what();
        }
        // Flushing pushes buffered stdio text into the memfd before it is read back.
        std::fflush(stdout);
        std::fflush(stderr);
        const std::vector<std::string> notes = capture >= 0 ? Lines(ReadCaptured(capture)) : std::vector<std::string>();
        // The message line is always sent, even when empty; Lines() in the parent then drops it on
        // success. For job 3 succeeding with one note "x", the body is "\nx\n" and the head is "3
        // 0 1 0 3\n".
        std::string body = message + "\n";
        for (const auto &n : notes) body += n + "\n";
        for (const auto &t : told) body += t + "\n";
        const std::string head = std::to_string(j) + " " + std::to_string(status) + " " +
                                 std::to_string(notes.size()) + " " + std::to_string(told.size()) + " " +
                                 std::to_string(body.size()) + "\n";
        // If the parent has gone, the write fails and the worker exits with status 3.
        if (!WriteAll(resultFd, head + body)) _exit(3);
    }
}

bool StartWorker(Worker &w, const std::vector<Job> &jobs, const WriteChoice &write, int workers,
                 std::vector<Worker> &all)
{
    int task[2], result[2];
    if (pipe2(task, O_CLOEXEC) != 0) return false;
    if (pipe2(result, O_CLOEXEC) != 0) {
        close(task[0]);
        close(task[1]);
        return false;
    }
    // Flushing before fork keeps text buffered in the parent from being printed a second time by
    // the child.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {task[0], task[1], result[0], result[1]}) close(fd);
        return false;
    }
    // In the child. Other workers' pipe ends are closed so that this child holds no copy of a
    // sibling's task write end; otherwise that sibling would never see EOF when the parent closes
    // its task pipe, and would never exit.
    if (pid == 0) {
        // The other workers' pipes are not this one's business.
        for (const Worker &o : all)
            if (&o != &w) {
                if (o.task >= 0) close(o.task);
                if (o.result >= 0) close(o.result);
            }
        close(task[1]);
        close(result[0]);
        // Workers already share the cores: one thread each, unless asked.
        if (workers > 1) setenv("PLUGHOST_THREADS", "1", 0);
        // WorkerMain never returns, so the child never runs the parent's code below.
        WorkerMain(task[0], result[1], jobs, write);
    }
    close(task[0]);
    close(result[1]);
    // Resetting the slot clears a dead predecessor's buffer and job before the new descriptors are
    // stored.
    w = Worker{};
    w.pid = pid;
    w.task = task[1];
    w.result = result[0];
    return true;
}

// Closing the task pipe makes an idle worker read EOF and exit. Closing the result pipe makes a
// worker blocked writing a result fail and exit. Either way, waitpid can then reap the worker.
void StopWorker(Worker &w)
{
    if (w.task >= 0) close(w.task);
    if (w.result >= 0) close(w.result);
    w.task = w.result = -1;
    if (w.pid > 0) {
        int st;
        while (waitpid(w.pid, &st, 0) < 0 && errno == EINTR) {
        }
    }
    w.pid = -1;
}

// How a worker that stopped without answering ended.
std::string HowItEnded(pid_t pid)
{
    // Reaps the worker, which the parent calls once the worker's result pipe has reached EOF. The
    // wait's status gives either the signal that ended it or its exit status (2 or 3 come from
    // WorkerMain).
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return "the worker converting it stopped";
    if (WIFSIGNALED(st))
        return std::string("the worker converting it was ended by signal ") + std::to_string(WTERMSIG(st)) + " (" +
               strsignal(WTERMSIG(st)) + ")";
    return "the worker converting it stopped with status " + std::to_string(WEXITSTATUS(st));
}

// Parses every whole result in the worker's buffer into the jobs.
void TakeResults(Worker &w, std::vector<Job> &jobs, int &finished)
{
    // Takes as many whole results as the buffer holds, and returns when the header line or its
    // body is still incomplete, to wait for more bytes. For "3 1 0 0 9\nbad file\n", the 9-byte
    // body gives job 3 the message "bad file" and marks it failed.
    for (;;) {
        const size_t nl = w.buffer.find('\n');
        if (nl == std::string::npos) return;
        long j = -1, status = 0, notes = 0, told = 0, length = 0;
        // A header that does not parse as five numbers leaves the buffer untouched.
        if (std::sscanf(w.buffer.c_str(), "%ld %ld %ld %ld %ld", &j, &status, &notes, &told, &length) != 5) return;
        if (w.buffer.size() < nl + 1 + size_t(length)) return;
        const std::vector<std::string> lines = Lines(w.buffer.substr(nl + 1, size_t(length)));
        w.buffer.erase(0, nl + 1 + size_t(length));
        // The bytes of a result for an unknown job number are still consumed, so the next result
        // can be parsed.
        if (j < 0 || size_t(j) >= jobs.size()) continue;
        Job &job = jobs[size_t(j)];
        // Lines() drops empty lines: the message is empty on success.
        size_t at = 0;
        // Only a failed result contributes a message line here; on success the empty message line
        // was already dropped, so the first line is a note.
        if (status != 0 && !lines.empty()) job.message = lines[at++];
        for (long k = 0; k < notes && at < lines.size(); ++k) job.notes.push_back(lines[at++]);
        for (long k = 0; k < told && at < lines.size(); ++k) job.told.push_back(lines[at++]);
        job.state = status == 0 ? State::converted : State::failed;
        if (status != 0 && job.message.empty()) job.message = "it could not be converted";
        // Clearing w.job lets the main loop hand this worker its next job.
        if (w.job == j) w.job = -1;
        ++finished;
    }
}

// Expands each folder argument into its visible regular files, one level deep and sorted. Any
// other argument is passed on as given, so a path that does not exist is caught later as "no such
// file".
std::vector<std::string> Inputs(const std::vector<std::string> &named)
{
    std::vector<std::string> out;
    for (const std::string &p : named) {
        std::error_code ec;
        if (!fs::is_directory(p, ec)) {
            out.push_back(p);
            continue;
        }
        std::vector<std::string> files;
        for (const auto &e : fs::directory_iterator(p, ec)) {
            const std::string name = e.path().filename().string();
            // Hidden files, companions ("._NAME") and temporary files of an
            // earlier run are not images of their own.
            if (name.empty() || name[0] == '.') continue;
            if (e.is_regular_file(ec)) files.push_back(e.path().string());
        }
        // A folder that cannot be listed stops the whole command before any job is made.
        if (ec) throw UsageError{"cannot list the folder '" + p + "': " + ec.message()};
        // Sorting gives a stable job order; that order also decides which of two inputs that
        // collide on an output keeps it.
        std::sort(files.begin(), files.end());
        out.insert(out.end(), files.begin(), files.end());
    }
    return out;
}

}  // namespace

int CmdConvert(ArgReader &in)
{
    std::vector<std::string> named;
    WriteChoice write;
    std::string to, outDir;
    long jobsWanted = 0;
    bool force = false;
    while (!in.done()) {
        std::string a = in.next();
        if (a == "--help" || a == "-h") {
            std::printf(kHelp, kWriteConversionHelp);
            return 0;
        } else if (ParseWriteOption(a, in, write)) {
        } else if (a == "--to") {
            to = in.value(a);
            // ".png" and "png" both become "png", while "." becomes empty and is rejected just
            // below.
            if (!to.empty() && to[0] == '.') to.erase(0, 1);
            if (to.empty() || to.find('/') != std::string::npos)
                throw UsageError{"--to: expected an extension such as png, not '" + to + "'"};
        } else if (a == "--out-dir") {
            outDir = in.value(a);
        } else if (a == "-j" || a == "--jobs") {
            jobsWanted = long(ParseInteger(in.value(a), a, 1, 64));
        } else if (a == "--force") {
            force = true;
        } else if (a == "--mode") {
            write.conversion.mode = ParseWriteMode(in.value(a));
        } else if (a == "-v" || a == "--verbose") {
            write.verbose = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            throw UsageError{"unknown option '" + a + "' (see 'plughost convert --help')"};
        } else {
            named.push_back(a);
        }
    }
    if (named.empty()) throw UsageError{"expected the images to convert (see 'plughost convert --help')"};
    const auto dirs = lghost::PluginDirectories();
    // Without --to, the extension comes from the --format module's first listed extension, and the
    // module must write.
    if (to.empty()) {
        if (write.formatModule.empty()) throw UsageError{"give the outputs' format with --to EXT or --format MODULE"};
        lghost::ModuleDescription desc;
        lghost::ModuleEntryInfo entry;
        std::string error;
        if (!lghost::FindModuleEntry(write.formatModule, ModuleKind::format, dirs, desc, entry, error))
            throw UsageError{error};
        if (!desc.writes() || desc.extensions.empty())
            throw UsageError{"the format module '" + desc.name + "' names no extension of files it writes; give --to"};
        to = desc.extensions.front();
    }
    // The check is made only when no module is named, since --format writes through that module.
    // It probes with a file name made of "x." and the extension.
    if (write.formatModule.empty() && !lghost::WriterKnownFor("x." + to, dirs))
        throw UsageError{"nothing writes ." + to + " files (see 'plughost list', or name a module with --format)"};
    if (!outDir.empty()) {
        std::error_code ec;
        // The error from creating the folder is not reported here; the is_directory check below
        // decides.
        fs::create_directories(outDir, ec);
        if (!fs::is_directory(outDir, ec)) throw UsageError{"cannot make the folder '" + outDir + "'"};
    }

    // Every job and its output; outputs that exist, or that two inputs would
    // share, are settled before anything runs.
    std::vector<Job> jobs;
    // Maps each claimed output's weakly canonical path to its job's index, so "a/../b.png" and
    // "b.png" count as the same output.
    std::map<std::string, size_t> outputs;
    for (const std::string &p : Inputs(named)) {
        Job job;
        job.in = p;
        const fs::path src(p);
        const fs::path dir = outDir.empty() ? src.parent_path() : fs::path(outDir);
        // "pics/cat.jpeg" --to png gives "pics/cat.png", or "out/cat.png" with --out-dir out.
        // stem() removes only the last extension, so "a.tar.gz" gives "a.tar.png".
        job.out = (dir / (src.stem().string() + "." + to)).string();
        std::error_code ec;
        const std::string key = fs::weakly_canonical(job.out, ec).string();
        if (!fs::exists(p, ec)) {
            job.state = State::failed;
            job.message = "no such file";
        } else if (fs::equivalent(p, job.out, ec)) {
            job.state = State::skipped;
            job.message = "it is already a ." + to + " file";
        } else if (auto it = outputs.find(key); it != outputs.end()) {
            job.state = State::failed;
            job.message = "'" + job.out + "' is already the output of '" + jobs[it->second].in + "'";
        } else if (!force && fs::exists(job.out, ec)) {
            job.state = State::skipped;
            job.message = "'" + job.out + "' exists (--force overwrites it)";
        }
        // Only jobs that will run claim their output, so a skipped job never blocks a later one.
        if (job.state == State::pending) outputs.emplace(key, jobs.size());
        jobs.push_back(std::move(job));
    }
    const long total = long(jobs.size());
    long todo = 0;
    for (const Job &j : jobs) todo += j.state == State::pending ? 1 : 0;

    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    if (cores < 1) cores = 1;
    // The count is the --jobs value or the number of cores, capped by the pending jobs, and at
    // least 1. With 8 cores and 3 pending jobs it is 3; with -j 2 and 10 jobs it is 2.
    const int workerCount = int(std::max<long>(1, std::min(jobsWanted > 0 ? jobsWanted : cores, todo)));
    InstallInterruptHandler();
    // A worker that goes away leaves a closed pipe, not a dead parent.
    std::signal(SIGPIPE, SIG_IGN);
    // When nothing is pending no worker starts, so the loop below ends on its first pass.
    std::vector<Worker> workers(size_t(todo > 0 ? workerCount : 0));
    for (Worker &w : workers)
        if (!StartWorker(w, jobs, write, workerCount, workers)) throw UsageError{"cannot start a worker process"};

    const bool terminal = isatty(STDERR_FILENO) != 0;
    int finished = 0;
    size_t next = 0;
    // The scan only moves forward: each pending job is handed out once, and next reaching the end
    // means none is left.
    auto nextPending = [&]() -> long {
        while (next < jobs.size() && jobs[next].state != State::pending) ++next;
        return next < jobs.size() ? long(next++) : -1;
    };
    auto dispatch = [&](Worker &w) {
        // No job starts after an interrupt, and none goes to a busy or dead worker.
        if (InterruptRequested() || w.job >= 0 || w.pid < 0) return;
        const long j = nextPending();
        if (j < 0) return;
        // A failed write means the worker's task pipe is gone; the job fails at once instead of
        // waiting on a worker that will never answer.
        if (!WriteAll(w.task, std::to_string(j) + "\n")) {
            jobs[size_t(j)].state = State::failed;
            jobs[size_t(j)].message = "a worker could not take it";
            ++finished;
            return;
        }
        jobs[size_t(j)].state = State::running;
        w.job = j;
    };
    auto showProgress = [&] {
        if (!terminal) return;
        long failed = 0;
        for (const Job &j : jobs) failed += j.state == State::failed ? 1 : 0;
        // The leading '\r' rewrites the same terminal line on each update.
        std::fprintf(stderr, "\rconverting: %d of %ld done, %ld failed", finished, todo, failed);
        std::fflush(stderr);
    };
    for (Worker &w : workers) dispatch(w);
    bool interruptSent = false;
    // The loop runs until every result pipe is closed, that is, until every worker has exited or
    // been lost.
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<Worker *> owners;
        for (Worker &w : workers)
            if (w.result >= 0) {
                fds.push_back(pollfd{w.result, POLLIN, 0});
                owners.push_back(&w);
            }
        if (fds.empty()) break;
        if (InterruptRequested() && !interruptSent) {
            // Ctrl-C in a terminal reaches the workers too; a signal sent to
            // this process alone is passed on. No new image starts.
            for (Worker &w : workers)
                if (w.pid > 0) kill(w.pid, SIGINT);
            interruptSent = true;
        }
        // Workers with nothing left to do are told to go.
        for (Worker &w : workers)
            if (w.pid > 0 && w.job < 0 && w.task >= 0) {
                dispatch(w);
                if (w.job < 0) {
                    close(w.task);
                    w.task = -1;
                }
            }
        // The 200 ms timeout lets an interrupt and idle workers be handled even when no worker
        // writes anything.
        const int n = poll(fds.data(), fds.size(), 200);
        if (n < 0 && errno != EINTR) break;
        for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
            // POLLHUP is included so that the EOF left by an exited worker is read (as 0 bytes)
            // and handled below.
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Worker &w = *owners[i];
            char buf[8192];
            // One read per ready pipe per round; anything left over is read on the next round.
            const ssize_t got = ::read(w.result, buf, sizeof buf);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                w.buffer.append(buf, size_t(got));
                TakeResults(w, jobs, finished);
                showProgress();
                continue;
            }
            // The worker is gone: its job failed with it; a new worker
            // takes the rest.
            const long lost = w.job;
            close(w.result);
            w.result = -1;
            if (w.task >= 0) close(w.task);
            w.task = -1;
            const std::string how = HowItEnded(w.pid);
            w.pid = -1;
            if (lost >= 0) {
                jobs[size_t(lost)].state = State::failed;
                // After Ctrl-C the lost job gets the plain stop message, not the signal text.
                jobs[size_t(lost)].message = InterruptRequested() ? "stopped by Ctrl-C" : how;
                ++finished;
                showProgress();
            }
            // A replacement worker starts in the same slot only without an interrupt and while the
            // scan has not passed the last job. If it cannot start, the slot stays empty and the
            // other workers take the remaining jobs.
            if (!InterruptRequested() && next < jobs.size() && StartWorker(w, jobs, write, workerCount, workers))
                dispatch(w);
        }
    }
    // Slots already emptied have pid -1 and no descriptors, so only live workers are closed and
    // reaped here.
    for (Worker &w : workers) StopWorker(w);
    if (terminal && todo > 0) std::fprintf(stderr, "\n");

    // The summary.
    long converted = 0, skipped = 0, failed = 0, notStarted = 0, reduced = 0;
    for (Job &j : jobs) {
        // Jobs that an interrupt kept from finishing become failures with their own message and
        // count.
        if (j.state == State::pending || j.state == State::running) {
            j.state = State::failed;
            j.message = "not converted: the batch was stopped";
            ++notStarted;
        }
        // Each comparison adds 1 or 0.
        converted += j.state == State::converted;
        skipped += j.state == State::skipped;
        failed += j.state == State::failed;
        reduced += j.state == State::converted && !j.told.empty();
    }
    for (const Job &j : jobs) {
        if (j.state == State::converted && write.verbose) {
            std::printf("%s -> %s\n", j.in.c_str(), j.out.c_str());
            for (const auto &t : j.told) std::printf("  %s\n", t.c_str());
        }
        // Jobs that were stopped are not listed one by one; the summary line gives their count.
        if (j.state == State::failed && j.message != "not converted: the batch was stopped")
            std::fprintf(stderr, "failed: %s: %s\n", j.in.c_str(), j.message.c_str());
        if (j.state == State::skipped && write.verbose) std::printf("skipped: %s: %s\n", j.in.c_str(), j.message.c_str());
        // Notes are printed for every job, including those that were converted.
        for (const auto &n : j.notes) std::fprintf(stderr, "  %s: %s\n", j.in.c_str(), n.c_str());
    }
    std::printf("%ld of %ld converted, %ld skipped (the output exists), %ld failed", converted, total, skipped,
                failed - notStarted);
    if (notStarted) std::printf(", %ld not started (stopped by Ctrl-C)", notStarted);
    std::printf("\n");
    // reduced counts converted jobs with at least one conversion line in told.
    if (reduced) std::printf("colours reduced to a palette in %ld of them (-v tells each)\n", reduced);
    // An interrupt gives status 1 even when every started job was converted.
    return failed == 0 && !InterruptRequested() ? 0 : 1;
}

}  // namespace plughost
