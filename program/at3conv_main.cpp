// at3conv: converts ATRAC3 / ATRAC3+ WAVE files to PCM WAVE files, several at
// once, optionally trimmed to the stated audio, with the loop played a number
// of times and faded out, with the loops kept for samplers, or as float.
// Without such options each output is byte for byte what at3dec writes.
// A client of the public library only: the library decodes, renders and
// writes the WAVE files; this program picks files, names and threads.
// Files past 2 GiB on 32-bit systems too (64-bit offsets in stat, pread).
#define _FILE_OFFSET_BITS 64

#include <at3dec/at3dec.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Printed whole by -h; parse_options then exits with 0, or with 1 when standard output could not
// take the text.
const char* const kHelp =
    "usage: at3conv [options] FILE...\n"
    "Converts ATRAC3 and ATRAC3+ WAVE files to PCM WAVE files. Without options each\n"
    "output is exactly what at3dec writes, in FILE's folder, named with the extension\n"
    "replaced by .pcm.wav. FILE - reads standard input (written to standard output\n"
    "without -o). A folder stands for the files in it (not in its subfolders, not\n"
    "hidden ones, nor *.pcm.wav).\n"
    "\n"
    "Output:\n"
    "  -o, --output PATH       a file for one input, a folder for several (made if\n"
    "                          missing); - is standard output for one input\n"
    "      --force             replace existing outputs (never an input)\n"
    "  -j, --jobs N            files converted at once (default: the processors)\n"
    "      --float             32-bit float samples instead of 16-bit\n"
    "      --keep-loops        keep the file's loops in a 'smpl' chunk\n"
    "\n"
    "Rendering:\n"
    "      --trim              only the stated audio: drop the encoder's delay and\n"
    "                          the padding of the last block\n"
    "  -l, --loops N           play the file's loop N times, then fade out\n"
    "  -f, --fade SECONDS      length of that fade (default 10)\n"
    "  -d, --fade-delay SECONDS  further looping at full level before the fade\n"
    "                          (default 0)\n"
    "\n"
    "Information:\n"
    "  -i, --info              print each file's format, channels, rate, bit rate,\n"
    "                          blocks (and how many are damaged), length, stated\n"
    "                          length, start offset and loops; decodes nothing\n"
    "      --json              the same as one JSON object per line and file\n"
    "\n"
    "Messages:\n"
    "  -q, --quiet             no progress line\n"
    "      --strict            a file with damaged blocks fails (nothing written)\n"
    "  -h, --help              this text\n"
    "  -V, --version           the version\n"
    "\n"
    "Exit status: 0 when every file was converted, 1 when any failed, 2 on a usage\n"
    "error. On a terminal a progress line shows on standard error; otherwise only\n"
    "failures and warnings do, one line per file: NAME: message.\n";

// Prefix of usage errors and of program-wide messages, and the first word of the --version line.
const char* const kProgram = "at3conv";

// ------------------------------------------------------------------ options

struct Options {
    // Read only when have_output is set; "-" there means standard output.
    std::string output;
    bool have_output = false;
    bool force = false;
    // 0 lets main use the processor count instead.
    unsigned jobs = 0;
    long loops = 0;  // 0: no loop rendering
    double fade = 10.0;
    double fade_delay = 0.0;
    // Set by -f; the check after the option loop needs it, since fade keeps its default value
    // either way.
    bool fade_given = false;
    bool trim = false;
    bool keep_loops = false;
    bool as_float = false;
    // Also set by --json, so --json alone already means information mode.
    bool info = false;
    bool json = false;
    bool quiet = false;
    bool strict = false;
    std::vector<std::string> inputs;
};

// Exit status 2 with one line, and a pointer to --help.
[[noreturn]] void usage_error(const std::string& message) {
    // For example "at3conv: bad job count: 0 (1..1024)" followed by the hint line, then exit
    // status 2.
    fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, message.c_str(), kProgram);
    exit(2);
}

// Decimal only: the first-character test refuses signs and spaces that strtol would skip, so "-3",
// "+3" and " 3" fail; "12x" fails on *end, and "0" fails a low of 1. On failure value is left
// untouched.
bool parse_count(const char* text, long low, long high, long& value) {
    if (text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long parsed = strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    value = parsed;
    return true;
}

// The first character must be a digit or '.', which refuses signs, spaces, "inf" and "nan"; "2.5"
// gives 2.5, while "1e5" parses to 100000 and fails the 86400 bound.
bool parse_seconds(const char* text, double& value) {
    if (!((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) return false;
    errno = 0;
    char* end = nullptr;
    const double parsed = strtod(text, &end);
    // A day is far beyond any fade; the bound keeps the rendered length sane.
    if (errno != 0 || *end != '\0' || !std::isfinite(parsed) || parsed < 0 || parsed > 86400) return false;
    value = parsed;
    return true;
}

Options parse_options(int argc, char** argv) {
    // Codes start at 256 so long-only options never collide with a one-byte short option
    // character.
    enum { kForce = 256, kFloat, kKeepLoops, kTrim, kJson, kStrict };
    static const struct option longs[] = {
        {"output", required_argument, nullptr, 'o'},
        {"force", no_argument, nullptr, kForce},
        {"jobs", required_argument, nullptr, 'j'},
        {"float", no_argument, nullptr, kFloat},
        {"keep-loops", no_argument, nullptr, kKeepLoops},
        {"trim", no_argument, nullptr, kTrim},
        {"loops", required_argument, nullptr, 'l'},
        {"fade", required_argument, nullptr, 'f'},
        {"fade-delay", required_argument, nullptr, 'd'},
        {"info", no_argument, nullptr, 'i'},
        {"json", no_argument, nullptr, kJson},
        {"quiet", no_argument, nullptr, 'q'},
        {"strict", no_argument, nullptr, kStrict},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    Options o;
    bool delay_given = false;
    // Silences getopt's own messages so every error comes out in usage_error's one-line form.
    opterr = 0;
    int c;
    // The leading ':' makes a missing value return ':' instead of '?', so the two errors get
    // different texts below.
    while ((c = getopt_long(argc, argv, ":o:j:l:f:d:iqhV", longs, nullptr)) != -1) {
        switch (c) {
            case 'o':
                o.output = optarg;
                o.have_output = true;
                break;
            case kForce: o.force = true; break;
            case 'j': {
                long jobs = 0;
                if (!parse_count(optarg, 1, 1024, jobs))
                    usage_error(std::string("bad job count: ") + optarg + " (1..1024)");
                o.jobs = static_cast<unsigned>(jobs);
                break;
            }
            case kFloat: o.as_float = true; break;
            case kKeepLoops: o.keep_loops = true; break;
            case kTrim: o.trim = true; break;
            case 'l':
                if (!parse_count(optarg, 1, 1000000, o.loops))
                    usage_error(std::string("bad loop count: ") + optarg + " (1..1000000)");
                break;
            case 'f':
                if (!parse_seconds(optarg, o.fade))
                    usage_error(std::string("bad fade: ") + optarg + " (seconds, 0..86400)");
                o.fade_given = true;
                break;
            case 'd':
                if (!parse_seconds(optarg, o.fade_delay))
                    usage_error(std::string("bad fade delay: ") + optarg + " (seconds, 0..86400)");
                delay_given = true;
                break;
            case 'i': o.info = true; break;
            case kJson: o.json = o.info = true; break;
            case 'q': o.quiet = true; break;
            case kStrict: o.strict = true; break;
            case 'h':
                fputs(kHelp, stdout);
                // Exit status 1 when the help text could not be written, for example to a closed
                // pipe.
                exit(fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1);
            case 'V':
                printf("%s %s\n", kProgram, at3dec_version());
                exit(fflush(stdout) == 0 && !ferror(stdout) ? 0 : 1);
            case ':':
                // argv[optind - 1] is the option that lacked its value.
                usage_error(std::string("missing value after ") + argv[optind - 1]);
            default: {
                // A nonzero optopt names an unknown short option as "-x"; otherwise the whole
                // argument word is quoted.
                const std::string name = optopt ? std::string("-") + static_cast<char>(optopt) : argv[optind - 1];
                usage_error("unknown option " + name);
            }
        }
    }
    // Whatever getopt_long left after the options are inputs.
    for (int i = optind; i < argc; ++i) o.inputs.push_back(argv[i]);
    if (o.inputs.empty()) usage_error("no input files");
    // Checked after the loop so option order does not matter: "--fade 5 --loops 2" is accepted.
    if ((o.fade_given || delay_given) && o.loops == 0) usage_error("--fade and --fade-delay need --loops");
    // Information mode decodes nothing, so any conversion option is refused rather than silently
    // ignored.
    if (o.info && (o.have_output || o.force || o.loops || o.trim || o.keep_loops || o.as_float || o.strict))
        usage_error("--info takes no conversion options");
    // Only the count of arguments is known here; a folder given with -o - is refused in main after
    // expansion.
    if (o.inputs.size() > 1 && o.have_output && o.output == "-") usage_error("-o - takes one input");
    size_t from_stdin = 0;
    // Standard input can be read only once, so "-" may appear a single time.
    for (const std::string& in : o.inputs) from_stdin += in == "-";
    if (from_stdin > 1) usage_error("standard input (-) given more than once");
    return o;
}

// ------------------------------------------------------------------ signals

std::atomic<bool> g_interrupted{false};

// Only sets the flag: workers check it between files and sink_write before each chunk, so a
// conversion stops at its next write.
extern "C" void on_interrupt(int) { g_interrupted.store(true); }

// ---------------------------------------------------------------- messages

// Everything on standard error goes through here, so lines from several
// threads never mix and the progress line is cleared before a message.
class Console {
public:
    // Called once by main before any worker or progress thread starts.
    void set_progress(bool shown) { progress_shown_ = shown; }

    // Erases a drawn progress line first so the message starts at the left edge; the next progress
    // tick redraws it.
    void line(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        clear_locked();
        fprintf(stderr, "%s\n", text.c_str());
    }

    // "\r" returns to the line start and "\x1b[K" erases the rest, so a shorter text leaves no
    // tail of the previous one. Nothing is drawn when progress is off.
    void progress(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!progress_shown_) return;
        fprintf(stderr, "\r%s\x1b[K", text.c_str());
        fflush(stderr);
        progress_drawn_ = true;
    }

    // Used at the end of main so no stale progress line stays on the terminal.
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        clear_locked();
    }

    // Standard output lines (information) in one piece each.
    void out(const std::string& text) {
        // Holds the same mutex as the standard error writes, so an information line never
        // interleaves with a message.
        std::lock_guard<std::mutex> lock(mutex_);
        fputs(text.c_str(), stdout);
        fflush(stdout);
    }

private:
    // The caller holds mutex_. Escape codes are written only when a progress line is on screen, so
    // non-terminal runs never get them.
    void clear_locked() {
        if (!progress_drawn_) return;
        fputs("\r\x1b[K", stderr);
        fflush(stderr);
        progress_drawn_ = false;
    }

    std::mutex mutex_;
    // Whether progress may be drawn at all (terminal, no --quiet, no --info).
    bool progress_shown_ = false;
    // Whether a progress line currently sits on the screen and must be erased before other text.
    bool progress_drawn_ = false;
};

// Shared by all workers, the progress thread and report.
Console g_console;

// ------------------------------------------------------------------- input

// Reads a whole stream (standard input, a pipe) into memory.
bool read_all(int fd, std::vector<unsigned char>& bytes) {
    // Reads in 64 KiB pieces; the vector grows to the whole stream, with no size limit.
    unsigned char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0) {
            // The interrupt handler is installed without SA_RESTART, so a blocked read can return
            // EINTR; it is retried and the interrupt is noticed later through g_interrupted.
            if (errno == EINTR) continue;
            return false;
        }
        // End of stream; an empty input gives an empty image, left for the library's open to
        // judge.
        if (got == 0) return true;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

// A regular file read through the reader's callbacks: never held whole.
struct FileSource {
    // Owned by convert, whose CloseSource guard closes it.
    int fd = -1;
    // The reader's cursor: pread never moves the descriptor's own offset, so this field is the
    // only position there is.
    uint64_t position = 0;
};

// Returns the bytes read (0 at end of file, -1 on error); a short read is passed on as is, with
// position advanced by its length.
int64_t source_read(void* opaque, unsigned char* buffer, size_t size) {
    FileSource& s = *static_cast<FileSource*>(opaque);
    for (;;) {
        const ssize_t got = pread(s.fd, buffer, size, static_cast<off_t>(s.position));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        s.position += static_cast<uint64_t>(got);
        return got;
    }
}

// Only records the offset; a seek past the end shows up later as a 0-byte read.
int source_seek(void* opaque, uint64_t offset) {
    static_cast<FileSource*>(opaque)->position = offset;
    return 0;
}

// Calls fstat on each use, so the size follows the file as it is now.
int64_t source_size(void* opaque) {
    struct stat st;
    if (fstat(static_cast<FileSource*>(opaque)->fd, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

// --------------------------------------------------------------- one file

struct Job {
    std::string input;    // as given; "-" for standard input
    std::string name;     // in messages
    std::string output;   // empty: standard output
    // Folder of the temporary file; keeping it beside the output lets the final rename or link
    // stay on one file system.
    std::string output_dir;
    // Set when output goes to standard output; no temporary file or commit is used then.
    bool to_stdout = false;
    uint64_t input_size = 0;  // bytes, for the progress estimate (0: unknown)
    // Progress, read by the progress line while a worker converts.
    std::atomic<uint64_t> written{0};
    // Estimated output bytes; 0 until convert has opened the file, which makes progress_text skip
    // the file's partial share.
    std::atomic<uint64_t> expected{0};
    // Output bytes per second of audio, used to turn written bytes into seconds of audio.
    std::atomic<uint64_t> bytes_per_second{0};
    // Set by the worker after convert returns, success or not, so progress then counts the file's
    // full weight.
    std::atomic<bool> done{false};
};

// The output file being written: buffered, and stopped by an interrupt.
struct Sink {
    // Either the temporary file or STDOUT_FILENO; not owned here, so Sink never closes it.
    int fd = -1;
    Job* job = nullptr;
    int error = 0;  // errno of a failed write
    // Holds output until it reaches 256 KiB, then flush writes it in one go.
    std::vector<unsigned char> buffer;

    // Loops because write may take only part of the buffer; on failure it keeps errno in error for
    // the message and keeps the buffer.
    bool flush() {
        size_t at = 0;
        while (at < buffer.size()) {
            const ssize_t put = write(fd, buffer.data() + at, buffer.size() - at);
            if (put < 0) {
                if (errno == EINTR) continue;
                error = errno;
                return false;
            }
            at += static_cast<size_t>(put);
        }
        buffer.clear();
        return true;
    }
};

// Returns 0 to go on and 1 to make the library's writer stop. With the 1 << 18 (262144 byte)
// threshold, small chunks pile up until at least 256 KiB and are then written together.
extern "C" int sink_write(void* opaque, const unsigned char* bytes, size_t size) {
    Sink& s = *static_cast<Sink*>(opaque);
    if (g_interrupted.load(std::memory_order_relaxed)) return 1;
    s.buffer.insert(s.buffer.end(), bytes, bytes + size);
    // Counted when buffered, not when written, so progress may run ahead of the disk by up to one
    // buffer.
    s.job->written.fetch_add(size, std::memory_order_relaxed);
    if (s.buffer.size() >= (1u << 18) && !s.flush()) return 1;
    return 0;
}

// Any tag other than AT3DEC_FORMAT_ATRAC3P is named ATRAC3.
std::string format_name(int tag) { return tag == AT3DEC_FORMAT_ATRAC3P ? "ATRAC3+" : "ATRAC3"; }

// The library's text for a failed open, in plain words where the code alone
// would be vague: an ATRAC3+ file in a build without the format's tables.
std::string open_error(int code, const unsigned char* head, size_t head_size) {
    // Only when the build lacks ATRAC3+: the header is parsed to see whether the refused file
    // really is ATRAC3+; otherwise the library's own text is used.
    if (code == AT3DEC_ERR_DECODER_REFUSED && !at3dec_supports(AT3DEC_FORMAT_ATRAC3P)) {
        At3decStreamInfo info;
        if (at3dec_parse_wave(head, head_size, &info) == AT3DEC_OK && info.format_tag == AT3DEC_FORMAT_ATRAC3P)
            return "ATRAC3+ is not supported by this build (it lacks the format's tables)";
    }
    return at3dec_strerror(code);
}

std::string json_string(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Keep valid UTF-8 sequences, replace other bytes (names are bytes).
            size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            bool valid = length > 0 && i + length <= text.size();
            for (size_t k = 1; valid && k < length; ++k)
                valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
            if (valid) {
                out.append(text, i, length);
                // Skips the continuation bytes; the loop's ++i moves past the last one.
                i += length - 1;
            } else {
                out += "\\ufffd";
            }
        }
    }
    return out + "\"";
}

// Three decimals, for example 2.5 becomes "2.500".
std::string seconds_text(double seconds) {
    char text[32];
    snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// One file's facts, as a line of text or of JSON.
std::string info_line(const Job& job, At3decFile* f, bool json) {
    const int tag = at3dec_file_format(f);
    const int channels = at3dec_file_channels(f);
    const uint32_t rate = at3dec_file_sample_rate(f);
    const uint64_t frames = at3dec_file_frames(f);
    uint64_t stated = 0, offset = 0;
    const bool has_stated = at3dec_file_stated_frames(f, &stated) != 0;
    const bool has_offset = at3dec_file_start_offset(f, &offset) != 0;
    std::vector<std::pair<uint64_t, uint64_t>> loops;
    for (int i = 0; i < at3dec_file_loop_count(f); ++i) {
        uint64_t start = 0, end = 0;
        if (at3dec_file_loop(f, i, &start, &end) == AT3DEC_OK) loops.emplace_back(start, end);
    }
    const uint64_t blocks = at3dec_file_block_count(f);
    const uint64_t damaged = at3dec_file_damaged_blocks(f);
    // A rate of 0 gives 0 seconds instead of a division by zero.
    const double seconds = rate ? static_cast<double>(frames) / rate : 0.0;
    std::string line;
    if (json) {
        line = "{\"file\":" + json_string(job.name) + ",\"format\":\"" + format_name(tag) +
               "\",\"channels\":" + std::to_string(channels) + ",\"sample_rate\":" + std::to_string(rate) +
               ",\"bit_rate\":" + std::to_string(at3dec_file_bitrate(f)) +
               ",\"block_size\":" + std::to_string(at3dec_file_block_size(f)) +
               ",\"block_count\":" + std::to_string(blocks) + ",\"damaged_blocks\":" + std::to_string(damaged) +
               ",\"frames\":" + std::to_string(frames) + ",\"seconds\":" + seconds_text(seconds) +
               ",\"stated_frames\":" + (has_stated ? std::to_string(stated) : "null") +
               ",\"start_offset\":" + (has_offset ? std::to_string(offset) : "null") + ",\"loops\":[";
        for (size_t i = 0; i < loops.size(); ++i)
            line += (i ? ",{\"start\":" : "{\"start\":") + std::to_string(loops[i].first) +
                    ",\"end\":" + std::to_string(loops[i].second) + "}";
        // One JSON object per line, so each file's line stands alone.
        return line + "]}\n";
    }
    // Bit rate rounded to the nearest kbit/s: 132300 gives (132300 + 500) / 1000 = 132.
    line = job.name + ": " + format_name(tag) + ", " + (channels == 1 ? "mono" : "stereo") + ", " +
           std::to_string(rate) + " Hz, " + std::to_string((at3dec_file_bitrate(f) + 500) / 1000) + " kbit/s, " +
           std::to_string(blocks) + (blocks == 1 ? " block" : " blocks") + " (" + std::to_string(damaged) +
           " damaged), " + std::to_string(frames) + " frames (" + seconds_text(seconds) + " s), stated length " +
           (has_stated ? std::to_string(stated) + " frames" : "none") + ", start offset " +
           (has_offset ? std::to_string(offset) : "none") + ", ";
    if (loops.empty()) return line + "no loops\n";
    line += std::to_string(loops.size()) + (loops.size() == 1 ? " loop:" : " loops:");
    for (const auto& loop : loops) line += " " + std::to_string(loop.first) + "-" + std::to_string(loop.second);
    return line + "\n";
}

struct Outcome {
    // False by default, so every early return from convert counts as a failure.
    bool ok = false;
    std::string message;          // the failure, after "NAME: "
    std::vector<std::string> notes;  // warnings, after "NAME: "
    std::string info;             // the --info line
};

// Writes into a temporary file beside the output and puts it in place only
// when the whole file is there, so a failure leaves nothing behind.
class TempOutput {
public:
    // Any return from convert before commit removes the temporary file through this destructor.
    ~TempOutput() { discard(); }

    // Creates "dir/.base.XXXXXX", with mkstemp replacing the X's and creating the file
    // exclusively; the leading dot also makes list_folder skip leftovers on a later run. fchmod
    // widens mkstemp's 0600 to the umask-based mode.
    bool create(const std::string& dir, const std::string& base, mode_t mode, std::string& error) {
        path_ = dir + "/." + base + ".XXXXXX";
        std::vector<char> name(path_.begin(), path_.end());
        name.push_back('\0');
        fd_ = mkstemp(name.data());
        if (fd_ < 0) {
            error = "couldn't create a file in " + dir + ": " + strerror(errno);
            path_.clear();
            return false;
        }
        // path_ takes the actual name mkstemp filled in.
        path_ = name.data();
        fchmod(fd_, mode);
        return true;
    }

    int fd() const { return fd_; }

    // Closes and moves the file to `target`; without replace, an existing
    // target is kept (hard link, then unlink: no window to overwrite one).
    bool commit(const std::string& target, bool replace, std::string& error) {
        // close can report a delayed write failure, so it is checked before the file is put in
        // place.
        if (close(fd_) != 0) {
            fd_ = -1;
            error = "couldn't write " + target + ": " + strerror(errno);
            return false;
        }
        fd_ = -1;
        if (replace) {
            // rename replaces an existing target in one step.
            if (rename(path_.c_str(), target.c_str()) != 0) {
                error = "couldn't write " + target + ": " + strerror(errno);
                return false;
            }
            path_.clear();
            return true;
        }
        // link refuses with EEXIST when the target exists, so an existing file is never
        // overwritten; on success only the temporary name is removed below.
        if (link(path_.c_str(), target.c_str()) != 0) {
            if (errno == EEXIST) {
                error = target + " exists (--force replaces it)";
                return false;
            }
            // A file system without hard links: check, then rename.
            struct stat st;
            if (lstat(target.c_str(), &st) == 0) {
                error = target + " exists (--force replaces it)";
                return false;
            }
            if (rename(path_.c_str(), target.c_str()) != 0) {
                error = "couldn't write " + target + ": " + strerror(errno);
                return false;
            }
            path_.clear();
            return true;
        }
        unlink(path_.c_str());
        path_.clear();
        return true;
    }

    // Safe to repeat: after commit fd_ is -1 and path_ is empty, so the destructor's call does
    // nothing.
    void discard() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        if (!path_.empty()) unlink(path_.c_str());
        path_.clear();
    }

private:
    int fd_ = -1;
    std::string path_;
};

// Filled by main before the workers start and only read by them afterwards.
struct Context {
    Options options;
    mode_t file_mode = 0644;
    // Device and inode of each input, so an output that is the same file as an input is refused
    // whatever path names it.
    std::set<std::pair<dev_t, ino_t>> input_ids;
};

// "dir/a.at3" gives "a.at3"; a path ending in '/' gives "".
std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Opens the input, answers --info, applies --strict and the render mode, estimates the output size
// for progress, then writes the WAVE through sink_write into a temporary file and commits it.
// Every failure returns an Outcome whose message follows "NAME: "; warnings go into notes. The two
// scope guards below close the descriptor and the reader on every return, and TempOutput's
// destructor removes an uncommitted temporary file.
Outcome convert(const Context& ctx, Job& job) {
    const Options& o = ctx.options;
    Outcome result;
    // Open the input: a regular file through callbacks, anything else read whole.
    std::vector<unsigned char> image;
    FileSource source;
    bool whole = true;
    // Standard input cannot be sought, so it is read whole.
    if (job.input == "-") {
        // A terminal is refused instead of waiting for typed input.
        if (isatty(STDIN_FILENO)) {
            result.message = "standard input is a terminal";
            return result;
        }
        if (!read_all(STDIN_FILENO, image)) {
            result.message = std::string("couldn't read the input: ") + strerror(errno);
            return result;
        }
    } else {
        source.fd = open(job.input.c_str(), O_RDONLY | O_CLOEXEC);
        if (source.fd < 0) {
            result.message = strerror(errno);
            return result;
        }
        struct stat st;
        if (fstat(source.fd, &st) != 0) {
            result.message = strerror(errno);
            close(source.fd);
            return result;
        }
        if (S_ISDIR(st.st_mode)) {
            result.message = "is a folder";
            close(source.fd);
            return result;
        }
        // Only regular files go through the callbacks; pipes and devices are read whole, since
        // pread needs a seekable file.
        if (S_ISREG(st.st_mode)) {
            whole = false;
        } else {
            const bool read = read_all(source.fd, image);
            // errno is saved before close can change it.
            const int error = errno;
            close(source.fd);
            source.fd = -1;
            if (!read) {
                result.message = std::string("couldn't read the input: ") + strerror(error);
                return result;
            }
        }
    }
    // Closes the descriptor on every return below; after a whole read fd is already -1, so nothing
    // is closed twice.
    struct CloseSource {
        FileSource& s;
        ~CloseSource() {
            if (s.fd >= 0) close(s.fd);
        }
    } close_source{source};

    // No log: opening counts the damaged blocks, said once per file below.
    At3decSettings settings;
    at3dec_default_settings(&settings);
    At3decFile* f = nullptr;
    int code;
    if (whole) {
        code = at3dec_file_open_memory(image.data(), image.size(), &settings, &f);
    } else {
        const At3decFileCallbacks callbacks = {source_read, source_seek, source_size, nullptr};
        code = at3dec_file_open_callbacks(&callbacks, &source, &settings, &f);
    }
    if (code != AT3DEC_OK) {
        if (whole) {
            result.message = open_error(code, image.data(), image.size());
        } else {
            // After a failed callback open, the first 64 KiB are read again so open_error can
            // parse the header; a failed pread passes 0 bytes.
            std::vector<unsigned char> head(1 << 16);
            const ssize_t got = pread(source.fd, head.data(), head.size(), 0);
            result.message = open_error(code, head.data(), got > 0 ? static_cast<size_t>(got) : 0);
        }
        return result;
    }
    struct CloseReader {
        At3decFile* f;
        // Closes the reader on every later return, after the write is done with it.
        ~CloseReader() { at3dec_file_close(f); }
    } close_reader{f};

    // --info returns before render, damage checks and any output.
    if (o.info) {
        result.info = info_line(job, f, o.json);
        result.ok = true;
        return result;
    }

    // Opening found the damaged blocks without decoding: --strict refuses
    // before anything is decoded or written, standard output included.
    const uint64_t damaged = at3dec_file_damaged_blocks(f);
    const std::string damage_count =
        std::to_string(damaged) + (damaged == 1 ? " damaged block" : " damaged blocks");
    if (damaged > 0 && o.strict) {
        result.message = damage_count + "; nothing written (--strict)";
        return result;
    }

    // The render mode: the library plays loops, fades and trims.
    if (o.trim || o.loops > 0) {
        At3decRender render;
        at3dec_default_render(&render);
        render.trim = o.trim ? 1 : 0;
        if (o.loops > 0) {
            render.loop_mode = AT3DEC_LOOP_RENDER;
            render.loop_count = static_cast<int>(o.loops);
            render.fade_seconds = o.fade;
            render.fade_delay = o.fade_delay;
        }
        code = at3dec_file_set_render(f, &render);
        if (code != AT3DEC_OK) {
            result.message = at3dec_strerror(code);
            return result;
        }
        uint64_t ignored = 0;
        // ignored is scratch space: only whether the calls find a stated length or a usable loop
        // matters, which turns into a warning.
        if (o.trim && at3dec_file_stated_frames(f, &ignored) == 0)
            result.notes.push_back("states no length; converted untrimmed");
        if (o.loops > 0 && at3dec_file_render_loop(f, &ignored, &ignored) == 0)
            result.notes.push_back(at3dec_file_loop_count(f) == 0 ? "has no loop; converted straight"
                                                                  : "has no usable loop; converted straight");
    }

    const int channels = at3dec_file_channels(f);
    const uint64_t sample_bytes = o.as_float ? 4 : 2;
    // For 44100 Hz stereo 16-bit: 44100 × 2 × 2 = 176400 bytes per second of audio.
    job.bytes_per_second.store(uint64_t{at3dec_file_sample_rate(f)} * static_cast<uint64_t>(channels) * sample_bytes);
    // 44 bytes are a basic WAVE header; this is only an estimate, and progress_text caps the
    // fraction at 1.
    job.expected.store(at3dec_file_frames(f) * static_cast<uint64_t>(channels) * sample_bytes + 44);

    At3decWavOptions wav;
    at3dec_default_wav_options(&wav);
    wav.sample_format = o.as_float ? AT3DEC_WAV_FLOAT : AT3DEC_WAV_S16;
    wav.write_loops = o.keep_loops ? 1 : 0;

    Sink sink;
    sink.job = &job;
    TempOutput temp;
    std::string error;
    if (job.to_stdout) {
        sink.fd = STDOUT_FILENO;
    } else {
        // Refuse early what the final step would refuse, before decoding.
        struct stat st;
        // These checks run before decoding, so a long decode is not wasted on an output that would
        // be refused; commit checks existence again.
        if (lstat(job.output.c_str(), &st) == 0) {
            if (ctx.input_ids.count({st.st_dev, st.st_ino}) || S_ISDIR(st.st_mode)) {
                result.message = S_ISDIR(st.st_mode) ? job.output + " is a folder"
                                                     : job.output + " is an input; not replaced";
                return result;
            }
            if (!o.force) {
                result.message = job.output + " exists (--force replaces it)";
                return result;
            }
        }
        if (!temp.create(job.output_dir, base_name(job.output), ctx.file_mode, error)) {
            result.message = error;
            return result;
        }
        sink.fd = temp.fd();
    }

    // The library drives sink_write chunk by chunk; what stays in the buffer is flushed
    // afterwards.
    code = at3dec_file_write_wav(f, &wav, sink_write, &sink);
    if (code == AT3DEC_OK && !sink.flush()) code = AT3DEC_ERR_WRITE_FAILED;
    // The message stays empty, report prints nothing for an interrupted file, and TempOutput's
    // destructor deletes the partial file.
    if (g_interrupted.load()) return result;  // the temporary file goes; no message
    if (code != AT3DEC_OK) {
        // A failed write with a saved errno gets the system's text; other codes get the library's.
        if (code == AT3DEC_ERR_WRITE_FAILED && sink.error)
            result.message = "couldn't write " + (job.to_stdout ? std::string("standard output") : job.output) +
                             ": " + strerror(sink.error);
        else
            result.message = at3dec_strerror(code);
        return result;
    }
    // The wording follows the format: damaged ATRAC3 blocks are reported as silence, ATRAC3+
    // blocks as left out.
    if (damaged > 0)
        result.notes.push_back(damage_count + (at3dec_file_format(f) == AT3DEC_FORMAT_ATRAC3 ? ", played as silence"
                                                                                             : ", left out"));
    // Without --force, commit links instead of renaming, so a file that appeared since the early
    // check is kept.
    if (!job.to_stdout && !temp.commit(job.output, o.force, error)) {
        result.message = error;
        return result;
    }
    result.ok = true;
    return result;
}

// -------------------------------------------------------------- planning

// realpath of a folder that exists, else the path as given.
std::string folder_key(const std::string& dir) {
    char* real = realpath(dir.c_str(), nullptr);
    if (real == nullptr) return dir;
    std::string key = real;
    free(real);
    return key;
}

bool ends_with(const std::string& text, const char* end) {
    const size_t n = strlen(end);
    // Compares only the last strlen(end) characters; a shorter text never matches.
    return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
}

// The names of the regular files in a folder, sorted, leaving out hidden
// files and outputs of an earlier run.
bool list_folder(const std::string& path, std::vector<std::string>& names) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) return false;
    for (;;) {
        errno = 0;  // readdir's end and its failure differ only in errno
        const struct dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        struct stat st;
        // The dot rule also skips TempOutput's temporary files.
        if (name[0] == '.' || ends_with(name, ".pcm.wav")) continue;
        // stat follows symbolic links, so a link to a regular file is included; subfolders and
        // devices are not.
        if (stat((path + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    // errno is saved before closedir and restored, so the caller's strerror(errno) reports
    // readdir's failure.
    const int error = errno;
    closedir(dir);
    errno = error;
    // Sorted by byte order, so files and information lines come in name order, not directory
    // order.
    std::sort(names.begin(), names.end());
    return error == 0;
}

// "song.at3" gives "song.pcm.wav", "a.b.at3" gives "a.b.pcm.wav", and ".hidden" keeps its leading
// dot whole: ".hidden.pcm.wav".
std::string replace_extension(const std::string& base) {
    const size_t dot = base.find_last_of('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? base : base.substr(0, dot);
    return stem + ".pcm.wav";
}

// Creates each prefix that ends before a '/', then the whole path: "out/sub" makes "out", then
// "out/sub". EEXIST is tolerated, and the final stat confirms the path is a folder.
bool make_folders(const std::string& path) {
    std::string partial;
    size_t at = 0;
    while (at != std::string::npos) {
        at = path.find('/', at + 1);
        partial = path.substr(0, at);
        if (partial.empty()) continue;
        if (mkdir(partial.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---------------------------------------------------------------- progress

std::string clock_text(double seconds) {
    // Rounds to whole seconds: 59.6 gives "1:00", and 3725 gives "1:02:05".
    const long long s = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (s >= 3600)
        snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

// Seconds of audio are written bytes over bytes per second. The done fraction weights files by
// input size (1 when unknown): 30 MB done plus 10 MB half-written gives (30 + 5) / 40 = 0.875, and
// 70 s elapsed then leaves 70 × 0.125 / 0.875 = 10 s.
std::string progress_text(const std::vector<Job*>& jobs, size_t done, double elapsed) {
    double audio = 0, weight_done = 0, weight_total = 0;
    for (const Job* job : jobs) {
        const uint64_t per_second = job->bytes_per_second.load(std::memory_order_relaxed);
        const uint64_t written = job->written.load(std::memory_order_relaxed);
        const uint64_t expected = job->expected.load(std::memory_order_relaxed);
        if (per_second) audio += static_cast<double>(written) / static_cast<double>(per_second);
        const double weight = job->input_size ? static_cast<double>(job->input_size) : 1.0;
        weight_total += weight;
        if (job->done.load(std::memory_order_relaxed))
            weight_done += weight;
        else if (expected)
            weight_done += weight * std::min(1.0, static_cast<double>(written) / static_cast<double>(expected));
    }
    std::string text = std::to_string(done) + "/" + std::to_string(jobs.size()) + " files, " + clock_text(audio) +
                       " of audio";
    // The speed waits half a second, so a tiny elapsed time cannot give an absurd ratio.
    if (elapsed > 0.5) {
        char speed[32];
        snprintf(speed, sizeof speed, ", %.0fx real time", audio / elapsed);
        text += speed;
    }
    const double fraction = weight_total > 0 ? weight_done / weight_total : 0;
    // The time left shows only after one second and between 1% and 100%, where the ratio is stable
    // enough.
    if (elapsed > 1.0 && fraction > 0.01 && fraction < 1.0)
        text += ", " + clock_text(elapsed * (1.0 - fraction) / fraction) + " left";
    return text;
}

}  // namespace

// Parses options, sets up signals and the file mode, expands folders into files, plans every
// output before converting anything, then runs the workers (the main thread among them) with an
// optional progress thread. Exit status: 0, 1 on any failure, 2 from usage_error, 130 on
// interrupt.
int main(int argc, char** argv) {
    Context ctx;
    ctx.options = parse_options(argc, argv);
    const Options& o = ctx.options;

    // A closed pipe or a file-size limit must end in a message, not a signal.
    signal(SIGPIPE, SIG_IGN);
#ifdef SIGXFSZ
    // With the signal ignored, a write over the size limit fails with EFBIG and is reported
    // through Sink::error.
    signal(SIGXFSZ, SIG_IGN);
#endif
    // sa_flags stay zero, so there is no SA_RESTART: blocked reads and writes return EINTR, and
    // their loops retry.
    struct sigaction interrupt = {};
    interrupt.sa_handler = on_interrupt;
    sigemptyset(&interrupt.sa_mask);
    sigaction(SIGINT, &interrupt, nullptr);
    sigaction(SIGTERM, &interrupt, nullptr);
    // New files get the usual permissions: 0666 less the umask (read once,
    // before any thread starts).
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old value is put straight back.
    umask(mask);
    ctx.file_mode = 0666 & ~mask;

    // A folder stands for the files in it: not its subfolders, hidden files,
    // or outputs of an earlier run (*.pcm.wav).
    std::vector<std::string> inputs;
    bool folder_given = false;
    bool folder_failed = false;
    for (const std::string& input : o.inputs) {
        struct stat st;
        // "-", missing paths and non-folders pass through; convert reports their errors per file.
        if (input == "-" || stat(input.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            inputs.push_back(input);
            continue;
        }
        folder_given = true;
        std::vector<std::string> names;
        if (!list_folder(input, names)) {
            fprintf(stderr, "%s: couldn't read the folder: %s\n", input.c_str(), strerror(errno));
            folder_failed = true;
            continue;
        }
        if (names.empty()) fprintf(stderr, "%s: no files to convert\n", input.c_str());
        // Avoids a double slash such as "music//a.at3".
        const std::string prefix = input.back() == '/' ? input : input + "/";
        for (const std::string& name : names) inputs.push_back(prefix + name);
    }
    // Checked after expansion, since a single folder argument passes parse_options' one-input
    // check.
    if (folder_given && o.have_output && o.output == "-") usage_error("-o - takes one input, not a folder");

    // Where each output goes, decided before anything is converted.
    std::vector<Job> jobs(inputs.size());
    std::map<std::string, size_t> outputs;  // folder key + name -> job
    bool output_is_folder = false;
    // The output is a folder with several inputs, a folder input, an existing folder or a trailing
    // '/'; "-o out.wav" with one file names that file.
    if (!o.info && o.have_output && o.output != "-") {
        struct stat st;
        const bool exists = stat(o.output.c_str(), &st) == 0;
        output_is_folder =
            inputs.size() > 1 || folder_given || (exists && S_ISDIR(st.st_mode)) || o.output.back() == '/';
        if (output_is_folder && !make_folders(o.output)) {
            fprintf(stderr, "%s: couldn't make the folder %s: %s\n", kProgram, o.output.c_str(),
                    errno ? strerror(errno) : "a file is in the way");
            return 1;
        }
    }
    // False for an input whose output another input already claims; it fails without being
    // converted.
    std::vector<bool> planned(jobs.size(), true);
    std::vector<std::string> early_failures(jobs.size());
    for (size_t i = 0; i < jobs.size(); ++i) {
        Job& job = jobs[i];
        job.input = inputs[i];
        job.name = job.input == "-" ? "standard input" : job.input;
        struct stat st;
        // Every input is recorded, so convert's same-file check sees all of them; only regular
        // files give a size for progress weights.
        if (job.input != "-" && stat(job.input.c_str(), &st) == 0) {
            ctx.input_ids.insert({st.st_dev, st.st_ino});
            if (S_ISREG(st.st_mode)) job.input_size = static_cast<uint64_t>(st.st_size);
        }
        if (o.info) continue;
        // Standard output is used for -o -, and for standard input without -o.
        if ((o.have_output && o.output == "-") || (!o.have_output && job.input == "-")) {
            job.to_stdout = true;
            continue;
        }
        // Standard input written to a file is named "stdin.pcm.wav".
        const std::string base = replace_extension(job.input == "-" ? std::string("stdin") : base_name(job.input));
        if (output_is_folder) {
            job.output_dir = o.output;
            while (job.output_dir.size() > 1 && job.output_dir.back() == '/') job.output_dir.pop_back();
            job.output = job.output_dir + "/" + base;
        } else if (o.have_output) {
            job.output = o.output;
            const size_t slash = job.output.find_last_of('/');
            // "-o x.wav" gives the folder ".", and "-o /x.wav" gives "/".
            job.output_dir = slash == std::string::npos ? "." : slash == 0 ? "/" : job.output.substr(0, slash);
        } else {
            const size_t slash = job.input.find_last_of('/');
            job.output_dir = slash == std::string::npos ? "." : slash == 0 ? "/" : job.input.substr(0, slash);
            // "a.at3" gives "a.pcm.wav", "/a.at3" gives "/a.pcm.wav" (no extra slash), and
            // "d/a.at3" gives "d/a.pcm.wav".
            job.output = (slash == std::string::npos ? std::string() : job.output_dir + (slash == 0 ? "" : "/")) + base;
        }
        // "x/a.at3" and "x/a.wav" share the key for a.pcm.wav; the earlier input keeps it and the
        // later one fails.
        const std::string key = folder_key(job.output_dir) + "/" + base_name(job.output);
        const auto found = outputs.find(key);
        if (found != outputs.end()) {
            planned[i] = false;
            early_failures[i] = job.output + " is also the output of " + jobs[found->second].name;
        } else {
            outputs.emplace(key, i);
        }
    }
    size_t to_stdout = 0;
    for (const Job& job : jobs) to_stdout += job.to_stdout;
    // Refused before any work starts, for every job at once.
    if (to_stdout > 0 && isatty(STDOUT_FILENO)) {
        fprintf(stderr, "%s: refusing to write audio to a terminal\n", kProgram);
        return 1;
    }

    const bool show_progress = !o.quiet && !o.info && isatty(STDERR_FILENO);
    g_console.set_progress(show_progress);

    std::atomic<size_t> next{0}, finished{0};
    std::atomic<bool> any_failed{false};
    // Information comes out in the order of the inputs, whatever thread is first.
    std::mutex order_mutex;
    std::vector<std::string> info_lines(jobs.size());
    std::vector<bool> info_ready(jobs.size(), false);
    // Index of the first information line not yet printed.
    size_t info_next = 0;

    // Runs on worker threads. Notes are always printed; failures are suppressed once interrupted,
    // since those files are cut short on purpose.
    auto report = [&](size_t i, const Outcome& outcome) {
        for (const std::string& note : outcome.notes) g_console.line(jobs[i].name + ": " + note);
        if (!outcome.ok && !g_interrupted.load()) {
            any_failed.store(true);
            g_console.line(jobs[i].name + ": " + outcome.message);
            // With --json a failed file still gets its own line, as an error object.
            if (o.json) info_lines[i] = "{\"file\":" + json_string(jobs[i].name) + ",\"error\":" +
                                        json_string(outcome.message) + "}\n";
        } else {
            // A failure without --json leaves an empty line here, so the ordered output can still
            // move past it.
            info_lines[i] = outcome.info;
        }
        if (o.info) {
            std::lock_guard<std::mutex> lock(order_mutex);
            info_ready[i] = true;
            std::string text;
            while (info_next < jobs.size() && info_ready[info_next]) text += info_lines[info_next++];
            if (!text.empty()) g_console.out(text);
        }
    };

    // fetch_add hands each index to exactly one thread; an interrupt stops new files from
    // starting.
    auto worker = [&]() {
        for (;;) {
            if (g_interrupted.load()) return;
            const size_t i = next.fetch_add(1);
            if (i >= jobs.size()) return;
            Outcome outcome;
            if (planned[i]) {
                outcome = convert(ctx, jobs[i]);
            } else {
                outcome.message = early_failures[i];
            }
            // done is set before finished and report, so progress counts the file fully from then
            // on.
            jobs[i].done.store(true);
            finished.fetch_add(1);
            report(i, outcome);
        }
    };

    // hardware_concurrency may return 0, hence the max; capped at the job count, and the main
    // thread is one of the workers, so the pool holds threads - 1.
    unsigned threads = o.jobs ? o.jobs : std::max(1u, std::thread::hardware_concurrency());
    if (threads > jobs.size()) threads = static_cast<unsigned>(jobs.size());
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
    std::thread progress;
    std::mutex stop_mutex;
    std::condition_variable stop_signal;
    bool stop = false;
    if (show_progress) {
        std::vector<Job*> all;
        for (Job& job : jobs) all.push_back(&job);
        // Draws a first line at once, then one every 200 ms; wait_for with the predicate returns
        // true as soon as stop is set.
        progress = std::thread([&, all]() {
            std::unique_lock<std::mutex> lock(stop_mutex);
            g_console.progress(progress_text(all, 0, 0.0));
            while (!stop_signal.wait_for(lock, std::chrono::milliseconds(200), [&] { return stop; })) {
                const double elapsed =
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
                g_console.progress(progress_text(all, finished.load(), elapsed));
            }
        });
    }
    // The main thread works too, then waits for the others.
    worker();
    for (std::thread& t : pool) t.join();
    // Stopped only after all workers are joined, then the line is cleared so later messages start
    // clean.
    if (show_progress) {
        {
            std::lock_guard<std::mutex> lock(stop_mutex);
            stop = true;
        }
        stop_signal.notify_all();
        progress.join();
        g_console.clear();
    }
    if (g_interrupted.load()) {
        fprintf(stderr, "%s: interrupted\n", kProgram);
        // 130 is 128 plus SIGINT's number 2; SIGTERM gets the same status.
        return 130;
    }
    // Buffered standard output can fail only at this flush, which makes the exit status 1.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: couldn't write standard output\n", kProgram);
        return 1;
    }
    // A folder that could not be listed fails the run, like a failed file.
    return any_failed.load() || folder_failed ? 1 : 0;
}
