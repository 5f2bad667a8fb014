#include "tests/support/command_run.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "host/inspection/gau_inspection.h"
#include "host/readers/pe_file.h"

extern char** environ;

namespace pp::test {

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string sha256_of(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0xF];
  }
  return hex;
}

}  // namespace

std::vector<std::string> CommandRun::error_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.find(": engine: ") == std::string::npos && line.find("PANELHOST_SANDBOX=off") == std::string::npos)
      lines.push_back(line);
  }
  return lines;
}

Scratch::Scratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tools_test_XXXXXX";
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) ADD_FAILURE() << "cannot make a temporary directory from " << pattern;
  dir_ = made ? made : fs::temp_directory_path();
}

Scratch::~Scratch() {
  std::error_code ignored;
  fs::remove_all(dir_, ignored);
}

CommandRun run_panelhost(const std::vector<std::string>& args, const Scratch& scratch,
                         const RunSettings& settings) {
  const fs::path out_path = scratch / ".stdout", err_path = scratch / ".stderr";
  std::vector<std::string> argv_text = {PANELHOST_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
  for (const auto& [name, value] : settings.environment) {
    std::erase_if(env_text, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
    env_text.push_back(name + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const std::string stdout_target = settings.stdout_path.empty() ? out_path.string() : settings.stdout_path;
  const int out_fd = open(stdout_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  CommandRun run;
  if (out_fd < 0 || err_fd < 0) {
    run.description = "cannot create output files";
    return run;
  }
  const std::string working_dir = settings.working_dir.string();
  const pid_t pid = fork();
  if (pid == 0) {
    // In the child only async-signal-safe calls until exec.
    if (settings.memory_limit > 0) {
      const rlimit memory{settings.memory_limit, settings.memory_limit};
      setrlimit(RLIMIT_AS, &memory);
    }
    if (settings.file_size_limit > 0) {
      const rlimit size{settings.file_size_limit, settings.file_size_limit};
      setrlimit(RLIMIT_FSIZE, &size);
    }
    if (settings.cpu_seconds > 0) {
      const rlimit cpu{settings.cpu_seconds, settings.cpu_seconds};
      setrlimit(RLIMIT_CPU, &cpu);
    }
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(out_fd);
  close(err_fd);
  if (pid < 0) {
    run.description = "fork failed";
    return run;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + settings.time_limit;
  pid_t done = 0;
  const bool signal_by_time = settings.signal_when_exists.empty() && settings.signal_after.count() > 0;
  const auto signal_at = std::chrono::steady_clock::now() + settings.signal_after;
  bool signalled = settings.signal_when_exists.empty() && !signal_by_time;
  while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
    if (!signalled && signal_by_time && std::chrono::steady_clock::now() >= signal_at) {
      kill(pid, settings.signal);
      signalled = true;
    }
    if (!signalled && !signal_by_time && fs::exists(settings.signal_when_exists)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the file be written whole
      kill(pid, settings.signal);
      signalled = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    run.description = "did not finish within the test's own limit";
  } else if (WIFEXITED(status)) {
    run.exited = true;
    run.status = WEXITSTATUS(status);
    run.description = "exited with " + std::to_string(run.status);
  } else {
    run.signal = WTERMSIG(status);
    run.description = "killed by signal " + std::to_string(run.signal);
  }
  if (settings.stdout_path.empty()) run.out = slurp(out_path);
  run.err = slurp(err_path);
  run.description += "; stderr:\n" + run.err;
  std::error_code ignored;
  fs::remove(out_path, ignored);
  fs::remove(err_path, ignored);
  return run;
}

RunSettings stdout_to(const std::string& path) {
  RunSettings settings;
  settings.stdout_path = path;
  return settings;
}

RunSettings signal_once_exists(const fs::path& file, int signal) {
  RunSettings settings;
  settings.signal_when_exists = file;
  settings.signal = signal;
  return settings;
}

bool have_dist() {
  return fs::is_regular_file(dist_module("SARN.RPM.gau")) &&
         fs::is_regular_file(dist_module("Sarn.Oil.gau")) &&
         fs::is_regular_file(fs::path(PP_NATIVE_MODULE_DIR) / "SARN.RPM.so");
}

bool have_standin() { return fs::is_regular_file(PP_STANDIN_PANELHOST); }

fs::path dist_module(const std::string& file) { return fs::path(PP_DIST_DIR) / file; }

void write_native_dir(const fs::path& dir) {
  fs::create_directories(dir);
  nlohmann::json modules = nlohmann::json::array();
  for (const auto& entry : fs::directory_iterator(PP_DIST_DIR)) {
    if (entry.path().extension() != ".gau") continue;
    const std::string module = entry.path().stem().string();
    const fs::path library = fs::path(PP_NATIVE_MODULE_DIR) / (module + ".so");
    if (!fs::is_regular_file(library)) continue;
    fs::create_symlink(library, dir / (module + ".so"));
    modules.push_back({{"module", module},
                       {"file", entry.path().filename().string()},
                       {"sha256", sha256_of(read_bytes(entry.path()))}});
  }
  std::ofstream(dir / "modules.json") << nlohmann::json{{"modules", modules}}.dump(2);
}

std::vector<uint8_t> read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string patch_routine(std::vector<uint8_t>& module, const std::string& routine, const std::vector<uint8_t>& code) {
  auto inspection = inspection::inspect_module(module, "module.gau");
  auto pe = PeFile::parse(module);
  if (!inspection || !pe || inspection.value().gauges.empty()) return "not a module with a gauge";
  const uint32_t base = pe.value().optional_header().image_base;
  std::vector<uint32_t> starts = {inspection.value().linkage.module_init, inspection.value().linkage.module_deinit,
                                  base + pe.value().optional_header().address_of_entry_point};
  uint32_t wanted = 0;
  for (const inspection::Routine& r : inspection.value().gauges[0].routines) {
    starts.push_back(r.address);
    if (r.name == routine) wanted = r.address;
  }
  // The value callbacks (the first one is "callback").
  for (const inspection::Element& e : inspection.value().gauges[0].elements) {
    for (uint32_t callback : {e.needle ? e.needle->callback : 0u, e.icon ? e.icon->callback : 0u,
                              e.slider ? e.slider->x.callback : 0u, e.slider ? e.slider->y.callback : 0u}) {
      if (callback == 0) continue;
      starts.push_back(callback);
      if (routine == "callback" && wanted == 0) wanted = callback;
    }
  }
  if (wanted < base) return "no " + routine + " routine";
  const uint32_t rva = wanted - base;
  auto location = pe.value().locate(rva);
  if (!location) return location.error().message;
  uint64_t room = location.value().available;
  for (uint32_t start : starts) {
    if (start > wanted) room = std::min<uint64_t>(room, start - wanted);
  }
  if (room < code.size()) return "the " + routine + " routine is shorter than the code";

  // Relocation entries (16 bits each, after each block's page and size) that touch the code.
  std::vector<size_t> touching;
  const DataDirectory directory = pe.value().data_directory(DataDirectoryIndex::kBaseRelocation);
  auto relocations = pe.value().rva_to_offset(directory.rva, directory.size);
  if (directory.present() && !relocations) return relocations.error().message;
  for (uint64_t at = directory.present() ? relocations.value() : 0, end = at + (directory.present() ? directory.size : 0);
       at + 8 <= end;) {
    auto word = [&](uint64_t offset) {
      return uint32_t{module[offset]} | uint32_t{module[offset + 1]} << 8 | uint32_t{module[offset + 2]} << 16 |
             uint32_t{module[offset + 3]} << 24;
    };
    const uint32_t page = word(at), size = word(at + 4);
    if (size < 8) return "a relocation block is malformed";
    for (uint64_t entry = at + 8; entry + 2 <= at + size; entry += 2) {
      const uint16_t value = static_cast<uint16_t>(module[entry] | module[entry + 1] << 8);
      const uint32_t site = page + (value & 0xFFF);
      if ((value >> 12) != 0 && site < rva + code.size() && site + 4 > rva) touching.push_back(entry);
    }
    at += size;
  }
  for (size_t entry : touching) module[entry] = module[entry + 1] = 0;
  std::copy(code.begin(), code.end(), module.begin() + static_cast<std::ptrdiff_t>(location.value().offset));
  return {};
}

bool process_alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z';
}

bool process_ends(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (process_alive(pid)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

HeldPort::HeldPort() : socket_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(socket_, 4) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  port_ = std::to_string(ntohs(address.sin_port));
}

HeldPort::~HeldPort() {
  if (socket_ >= 0) close(socket_);
}

}  // namespace pp::test
