// The loopback receiver of the HTTP benchmark's uploads, plain or TLS: curl and the project's
// client both post their multipart form to it. The packaged httplib reads 4 KiB at a time, scans
// for the boundary and writes the part through a stream in 4 KiB pieces: it spent two to three
// times the CPU of either client, so the upload lines showed its speed, not theirs. This one reads
// 256 KiB at a time (over TLS: every record the kernel already holds), finds the boundary with
// memmem, and a second thread writes the part to its file while the next bytes come in. It
// writes over the pages of the file it replaces: on this kind of machine a page the file system
// takes fresh costs more than the bytes put in it, and it would cost that to both clients alike.
//
//   bench_upload_receiver <folder for uploads> [<certificate> <key>]
//
// Prints "port N" and runs until killed. It answers POST /upload only: a body framed by
// Content-Length (a chunked one is refused with 411), of type multipart/form-data, whose every
// part is well formed and ends on a boundary; each file part is stored under its plain file name
// and the answer, once all is written, is {"code":200,"msg":"success"}. It answers
// "Expect: 100-continue" at once and keeps the connection for more requests.

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr size_t kRead = 256 * 1024;
constexpr size_t kMaxHead = 64 * 1024;
// Blocks the reader hands to the writer; at most this many wait, so memory stays bounded.
constexpr size_t kBlock = 1024 * 1024;
constexpr size_t kBlocksQueued = 8;

bool plainName(std::string_view name)
{
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The value of `name` among the header lines of `head` (after its first line), or none.
std::optional<std::string_view> headerOf(std::string_view head, std::string_view name)
{
    size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
        const size_t from = at + 2;
        const size_t end = std::min(head.find("\r\n", from), head.size());
        const std::string_view line = head.substr(from, end - from);
        const size_t colon = line.find(':');
        if (colon != std::string_view::npos && sameText(trim(line.substr(0, colon)), name))
            return trim(line.substr(colon + 1));
        at = end;
    }
    return std::nullopt;
}

// A parameter of a header value ("boundary", "filename"), unquoted; none when absent.
std::optional<std::string> parameterOf(std::string_view value, std::string_view name)
{
    size_t at = 0;
    while ((at = value.find(';', at)) != std::string_view::npos) {
        std::string_view rest = trim(value.substr(at + 1));
        const size_t eq = rest.find('=');
        if (eq != std::string_view::npos && sameText(trim(rest.substr(0, eq)), name)) {
            rest = trim(rest.substr(eq + 1));
            if (!rest.empty() && rest.front() == '"') {
                const size_t close = rest.find('"', 1);
                if (close == std::string_view::npos)
                    return std::nullopt;
                return std::string(rest.substr(1, close - 1));
            }
            return std::string(rest.substr(0, rest.find(';')));
        }
        ++at;
    }
    return std::nullopt;
}

// A connection, plain or TLS, read and written whole.
class Link
{
public:
    Link(int fd, SSL *ssl) : m_fd(fd), m_ssl(ssl) {}
    ~Link()
    {
        if (m_ssl) {
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        ::close(m_fd);
    }

    // Up to `size` bytes; 0 at the end of the connection or on an error.
    size_t read(char *to, size_t size)
    {
        if (!m_ssl) {
            const ssize_t n = ::read(m_fd, to, size);
            return n > 0 ? size_t(n) : 0;
        }
        // One record per call: go on while the bytes the kernel already gave hold more.
        size_t got = 0;
        do {
            size_t n = 0;
            if (SSL_read_ex(m_ssl, to + got, size - got, &n) <= 0)
                break;
            got += n;
        } while (got < size && SSL_has_pending(m_ssl));
        return got;
    }

    bool write(std::string_view text)
    {
        while (!text.empty()) {
            size_t n = 0;
            if (m_ssl) {
                if (SSL_write_ex(m_ssl, text.data(), text.size(), &n) <= 0)
                    return false;
            } else {
                const ssize_t w = ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL);
                if (w <= 0)
                    return false;
                n = size_t(w);
            }
            text.remove_prefix(n);
        }
        return true;
    }

private:
    int m_fd;
    SSL *m_ssl;
};

// Writes file parts on its own thread: the reader hands it blocks, a bounded queue of them.
class Writer
{
public:
    Writer() : m_thread([this] { run(); }) {}
    ~Writer()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // Starts a new file (closing the former one); the folder and name are checked by the caller.
    void open(const std::string &path) { push({Job::open, path, {}}); }
    void write(const char *data, size_t size)
    {
        while (size > 0) {
            if (m_block.capacity() == 0)
                m_block = spare();
            const size_t n = std::min(size, kBlock - m_block.size());
            m_block.insert(m_block.end(), data, data + n);
            data += n;
            size -= n;
            if (m_block.size() == kBlock)
                push({Job::write, {}, std::exchange(m_block, {})});
        }
    }
    // Closes the current file; true when every byte of every file since the last call was written.
    bool finish()
    {
        if (!m_block.empty())
            push({Job::write, {}, std::exchange(m_block, {})});
        push({Job::close, {}, {}});
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
        return !std::exchange(m_failed, false);
    }

private:
    struct Job
    {
        enum Kind { open, write, close } kind;
        std::string path;
        std::vector<char> bytes;
    };

    // A written block back from the writer, or a new one: freed, a block this large would go
    // back to the system and the next one fault in fresh pages.
    std::vector<char> spare()
    {
        std::lock_guard lock(m_mutex);
        if (m_spare.empty()) {
            std::vector<char> block;
            block.reserve(kBlock);
            return block;
        }
        std::vector<char> block = std::move(m_spare.back());
        m_spare.pop_back();
        return block;
    }

    void push(Job job)
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_jobs.size() < kBlocksQueued; });
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }

    static bool closeFile(int fd, size_t written)
    {
        const bool cut = ::ftruncate(fd, off_t(written)) == 0;
        return ::close(fd) == 0 && cut;
    }

    void run()
    {
        int fd = -1;
        size_t written = 0;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
                if (m_jobs.empty())
                    break;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
                m_busy = true;
            }
            m_idle.notify_all();
            bool ok = true;
            if (job.kind == Job::open) {
                if (fd >= 0)
                    ok = closeFile(fd, written);
                // Over the file's old pages, not into fresh ones (cut to length once written).
                fd = ::open(job.path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                written = 0;
                ok = ok && fd >= 0;
            } else if (job.kind == Job::write) {
                for (size_t at = 0; ok && at < job.bytes.size();) {
                    const ssize_t n = fd >= 0 ? ::write(fd, job.bytes.data() + at, job.bytes.size() - at) : -1;
                    ok = n > 0;
                    at += ok ? size_t(n) : 0;
                    written += ok ? size_t(n) : 0;
                }
                job.bytes.clear();
            } else if (fd >= 0) {
                ok = closeFile(fd, written);
                fd = -1;
            }
            {
                std::lock_guard lock(m_mutex);
                if (job.bytes.capacity() > 0)
                    m_spare.push_back(std::move(job.bytes));
                m_busy = false;
                if (!ok)
                    m_failed = true;
            }
            m_idle.notify_all();
        }
        if (fd >= 0)
            ::close(fd);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    std::vector<std::vector<char>> m_spare;
    bool m_busy = false;
    bool m_stop = false;
    bool m_failed = false;
    std::vector<char> m_block;
    std::thread m_thread;
};

// A multipart/form-data body, fed as it arrives. File parts go to the writer; other parts are
// read and dropped.
class Multipart
{
public:
    Multipart(std::string boundary, std::string folder, Writer &writer)
        : m_first("--" + boundary), m_delimiter("\r\n--" + boundary), m_folder(std::move(folder)), m_writer(writer)
    {
    }

    // Takes what it can of [data, data + size); returns how much. The rest must come again with
    // more bytes after it (a boundary or a part's head cut in two). False in `ok` on a bad form.
    size_t feed(const char *data, size_t size, bool &ok)
    {
        size_t used = 0;
        for (;;) {
            const char *p = data + used;
            const size_t left = size - used;
            switch (m_state) {
                case State::start:
                    if (left < m_first.size())
                        return used;
                    if (std::memcmp(p, m_first.data(), m_first.size()) != 0)
                        return ok = false, used;
                    used += m_first.size();
                    m_state = State::afterBoundary;
                    break;
                case State::afterBoundary:
                    if (left < 2)
                        return used;
                    if (std::memcmp(p, "--", 2) == 0) {
                        m_state = State::end;
                    } else if (std::memcmp(p, "\r\n", 2) == 0) {
                        m_state = State::partHead;
                    } else {
                        return ok = false, used;
                    }
                    used += 2;
                    break;
                case State::partHead: {
                    const std::string_view text(p, left);
                    const size_t end = text.find("\r\n\r\n");
                    if (end == std::string_view::npos) {
                        if (left > kMaxHead)
                            ok = false;
                        return used;
                    }
                    // Lines of the part's head, with one before them so headerOf finds the first.
                    const std::string head = "\r\n" + std::string(text.substr(0, end));
                    const auto disposition = headerOf(head, "content-disposition");
                    if (!disposition || disposition->substr(0, 9) != "form-data")
                        return ok = false, used;
                    m_file = false;
                    if (const auto name = parameterOf(*disposition, "filename")) {
                        if (!plainName(*name))
                            return ok = false, used;
                        m_writer.open(m_folder + '/' + *name);
                        m_file = true;
                    }
                    used += end + 4;
                    m_state = State::data;
                    break;
                }
                case State::data: {
                    const void *at = memmem(p, left, m_delimiter.data(), m_delimiter.size());
                    if (!at) {
                        // The last bytes may be the start of a boundary.
                        const size_t safe = left >= m_delimiter.size() ? left - (m_delimiter.size() - 1) : 0;
                        if (m_file)
                            m_writer.write(p, safe);
                        return used + safe;
                    }
                    const size_t n = size_t(static_cast<const char *>(at) - p);
                    if (m_file)
                        m_writer.write(p, n);
                    used += n + m_delimiter.size();
                    m_state = State::afterBoundary;
                    break;
                }
                case State::end:
                    // The epilogue means nothing.
                    return size;
            }
        }
    }
    bool complete() const { return m_state == State::end; }

private:
    enum class State { start, afterBoundary, partHead, data, end };
    State m_state = State::start;
    std::string m_first;
    std::string m_delimiter;
    std::string m_folder;
    Writer &m_writer;
    bool m_file = false;
};

void answer(Link &link, int status, std::string_view reason, std::string_view json)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + ' ' + std::string(reason) +
                       "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) + "\r\n";
    if (status != 200)
        text += "Connection: close\r\n";
    text += "\r\n";
    text += json;
    link.write(text);
}

void serve(int fd, SSL_CTX *tls, const std::string &folder)
{
    SSL *ssl = nullptr;
    if (tls) {
        ssl = SSL_new(tls);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            SSL_free(ssl);
            ::close(fd);
            return;
        }
    }
    Link link(fd, ssl);
    Writer writer;
    std::vector<char> buffer(kRead + kMaxHead);
    size_t begin = 0;
    size_t end = 0;
    // More bytes after those at [begin, end); false at the end of the connection.
    const auto more = [&] {
        if (begin > 0) {
            std::memmove(buffer.data(), buffer.data() + begin, end - begin);
            end -= begin;
            begin = 0;
        }
        if (end == buffer.size())
            return false;
        const size_t n = link.read(buffer.data() + end, buffer.size() - end);
        end += n;
        return n > 0;
    };
    for (;;) {
        std::string_view seen;
        size_t headEnd;
        while ((headEnd = (seen = std::string_view(buffer.data() + begin, end - begin)).find("\r\n\r\n")) ==
               std::string_view::npos) {
            if (end - begin > kMaxHead || !more())
                return;
        }
        const std::string head(seen.substr(0, headEnd + 2));
        begin += headEnd + 4;
        const std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
        if (line.substr(0, 13) != "POST /upload " || line.substr(line.size() - 9, 7) != " HTTP/1")
            return answer(link, 404, "Not Found", R"({"code":404})");
        if (headerOf(head, "transfer-encoding"))
            return answer(link, 411, "Length Required", R"({"code":411})");
        const auto lengthText = headerOf(head, "content-length");
        const auto type = headerOf(head, "content-type");
        const auto boundary = type ? parameterOf(*type, "boundary") : std::nullopt;
        char *tail = nullptr;
        const unsigned long long length = lengthText ? std::strtoull(std::string(*lengthText).c_str(), &tail, 10) : 0;
        if (!lengthText || lengthText->empty() || *tail || !type || type->substr(0, 19) != "multipart/form-data" ||
            !boundary || boundary->empty())
            return answer(link, 400, "Bad Request", R"({"code":400})");
        if (const auto expect = headerOf(head, "expect"); expect && sameText(*expect, "100-continue"))
            link.write("HTTP/1.1 100 Continue\r\n\r\n");

        Multipart form(*boundary, folder, writer);
        unsigned long long left = length;
        bool ok = true;
        while (ok && left > 0) {
            if (begin == end && !more())
                return;
            const size_t span = size_t(std::min<unsigned long long>(left, end - begin));
            const size_t used = form.feed(buffer.data() + begin, span, ok);
            begin += used;
            left -= used;
            // Not all taken: the rest waits for the bytes after it.
            if (ok && left > 0 && used < span && !more())
                return;
        }
        const bool stored = writer.finish();
        if (!ok || !form.complete())
            return answer(link, 400, "Bad Request", R"({"code":400})");
        if (!stored)
            return answer(link, 500, "Internal Server Error", R"({"code":500})");
        answer(link, 200, "OK", R"({"code":200,"msg":"success"})");
        if (const auto connection = headerOf(head, "connection"); connection && sameText(*connection, "close"))
            return;
    }
}
}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s UPLOAD_DIR [CERT KEY]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    SSL_CTX *tls = nullptr;
    if (argc == 4) {
        tls = SSL_CTX_new(TLS_server_method());
        if (!tls || SSL_CTX_use_certificate_chain_file(tls, argv[2]) != 1 ||
            SSL_CTX_use_PrivateKey_file(tls, argv[3], SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(tls) != 1) {
            ERR_print_errors_fp(stderr);
            return 1;
        }
        // Reads take all the kernel holds, not one record's header and then its body.
        SSL_CTX_set_read_ahead(tls, 1);
        SSL_CTX_set_default_read_buffer_len(tls, kRead);
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener, 64) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        std::perror("listen");
        return 1;
    }
    std::printf("port %d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::thread([fd, tls, folder] { serve(fd, tls, folder); }).detach();
    }
}
