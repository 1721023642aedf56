// The Windows platform layer as a Windows program (run under Wine by the
// test command): text conversion, the command line, environment variables,
// the credential store, standard streams on pipes and the configuration
// folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "platform/c_number.h"
#include "platform/command_line_windows.h"
#include "platform/config_dir.h"
#include "platform/console.h"
#include "platform/console_keys_windows.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/raw_terminal.h"
#include "platform/secret_store.h"
#include "platform/std_streams.h"
#include "platform/wait_input.h"
#include "platform/wide_windows.h"
#include "tui/keys.h"

// Needs windows.h first.
#include <shellapi.h>

namespace kelvra::platform {
namespace {

TEST(Text, Utf8AndUtf16RoundTrip) {
  for (std::string text : {"", "plain", "Zürich é中", "mould \xF0\x9F\x8D\x84 spores", "a\nb"}) {
    EXPECT_EQ(Narrow(Widen(text)), text);
  }
  EXPECT_EQ(Widen("\xF0\x9F\x8D\x84").size(), 2u);     // a surrogate pair
  EXPECT_EQ(Narrow(Widen("a\xFF")), "a\xEF\xBF\xBD");  // a stray byte: U+FFFD
}

// What the standard parser reads back from a command line built by quoting.
std::vector<std::wstring> ParsedBack(const std::vector<std::wstring>& args) {
  std::wstring line = L"prog.exe";
  for (const auto& arg : args) line += L" " + QuoteWindowsArgument(arg);
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out(parsed + 1, parsed + count);
  LocalFree(parsed);
  return out;
}

TEST(CommandLine, QuotedArgumentsReadBackUnchanged) {
  const std::vector<std::wstring> cases = {
      L"url.dll,FileProtocolHandler",
      L"https://vandrel.example/keys?a=1&b=2",
      L"",
      L"two words",
      L"say \"hi\"",
      L"C:\\Program Files\\",
      L"trailing\\\\",
      L"back\\\\\"slash",
      L"tab\there",
      L"Zürich 中",
      L"%PATH% ^& | <x>",
  };
  EXPECT_EQ(ParsedBack(cases), cases);
}

TEST(CommandLine, PlainArgumentsStayBare) {
  EXPECT_EQ(QuoteWindowsArgument(L"url.dll,FileProtocolHandler"), L"url.dll,FileProtocolHandler");
  EXPECT_EQ(QuoteWindowsArgument(L""), L"\"\"");
  EXPECT_EQ(QuoteWindowsArgument(L"a b\\"), L"\"a b\\\\\"");
}

TEST(Environment, ValuesArriveAsUtf8) {
  SetEnvironmentVariableW(L"KELVRA_TEST_PLACE", L"Zürich 中");
  EXPECT_EQ(GetEnv("KELVRA_TEST_PLACE"), "Zürich 中");
  SetEnvironmentVariableW(L"KELVRA_TEST_PLACE", L"");
  EXPECT_EQ(GetEnv("KELVRA_TEST_PLACE"), "");
  SetEnvironmentVariableW(L"KELVRA_TEST_PLACE", nullptr);
  EXPECT_EQ(GetEnv("KELVRA_TEST_PLACE"), std::nullopt);
  // Longer than a first guess at the size.
  const std::wstring longValue(5000, L'é');
  SetEnvironmentVariableW(L"KELVRA_TEST_PLACE", longValue.c_str());
  EXPECT_EQ(GetEnv("KELVRA_TEST_PLACE"), Narrow(longValue));
  SetEnvironmentVariableW(L"KELVRA_TEST_PLACE", nullptr);
}

TEST(Environment, ConfigFolderIsRoamingAppData) {
  wchar_t saved[4096];
  DWORD n = GetEnvironmentVariableW(L"APPDATA", saved, 4096);
  SetEnvironmentVariableW(L"APPDATA", L"C:\\Users\\Zoë\\AppData\\Roaming");
  EXPECT_EQ(UserConfigDir(), "C:\\Users\\Zoë\\AppData\\Roaming");
  SetEnvironmentVariableW(L"APPDATA", L"");
  EXPECT_EQ(UserConfigDir(), std::nullopt);
  SetEnvironmentVariableW(L"APPDATA", n > 0 && n < 4096 ? saved : nullptr);
}

TEST(Numbers, DecimalAndHexadecimalInTheCLocale) {
  EXPECT_EQ(StrtodC("-33.87"), -33.87);
  EXPECT_EQ(StrtodC("0x1.8p3"), 12.0);
  EXPECT_EQ(StrtodC("1e400"), HUGE_VAL);
  EXPECT_EQ(StrtodC("0.1"), 0.1);
}

// One service name per run, so runs never see each other's entries.
std::string TestService() {
  return "kelvra-test-" + std::to_string(GetCurrentProcessId());
}

TEST(CredentialStore, KeepsSecretsExactlyAndForgetsThem) {
  auto store = NewSystemSecretStore();
  const std::string service = TestService();
  for (std::string secret : {std::string("kvr_live_abc"), std::string(" spaced key \n"),
                             std::string("Zürich\0bytes", 13)}) {
    ASSERT_TRUE(store->Set(service, "default", secret));
    EXPECT_EQ(store->Get(service, "default"), secret);
  }
  ASSERT_TRUE(store->Set(service, "openai", "another"));
  EXPECT_EQ(store->Get(service, "openai"), "another");
  EXPECT_EQ(store->Get(service, "default"), std::string("Zürich\0bytes", 13));
  EXPECT_TRUE(store->Delete(service, "default"));
  EXPECT_TRUE(store->Delete(service, "openai"));
  auto gone = store->Get(service, "default");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().Text(), "secret not found");
  EXPECT_FALSE(store->Delete(service, "default"));
}

TEST(CredentialStore, TooLargeASecretIsRefused) {
  // The caller then falls back to its file.
  auto store = NewSystemSecretStore();
  EXPECT_FALSE(store->Set(TestService(), "big", std::string(100000, 'k')));
}

// A pipe as C runtime descriptors: [0] to read, [1] to write.
struct Pipe {
  Pipe() {
    HANDLE r = nullptr, w = nullptr;
    CreatePipe(&r, &w, nullptr, 1 << 16);
    fds[0] = _open_osfhandle(reinterpret_cast<intptr_t>(r), _O_RDONLY | _O_BINARY);
    fds[1] = _open_osfhandle(reinterpret_cast<intptr_t>(w), _O_WRONLY | _O_BINARY);
  }
  ~Pipe() {
    CloseWriter();
    if (fds[0] >= 0) _close(fds[0]);
  }
  void CloseWriter() {
    if (fds[1] >= 0) _close(fds[1]);
    fds[1] = -1;
  }
  int fds[2] = {-1, -1};
};

std::string ReadAll(Input& in) {
  std::string text;
  for (;;) {
    auto byte = in.ReadByte();
    if (!byte || !*byte) return text;
    text += **byte;
  }
}

TEST(StandardStreams, PipesCarryBytesUnchanged) {
  Pipe pipe;
  const std::string text = "line one\nZürich \xF0\x9F\x8D\x84\r\n\x1A after ctrl-z\n";
  auto out = FdOutput(pipe.fds[1]);
  out->Write(text.substr(0, 13));  // cut inside a character: a pipe takes bytes as they come
  out->Write(text.substr(13));
  pipe.CloseWriter();
  auto in = FdInput(pipe.fds[0]);
  EXPECT_EQ(ReadAll(*in), text);
  EXPECT_FALSE(IsTerminal(pipe.fds[0]));
  EXPECT_FALSE(IsCharDevice(pipe.fds[0]));
  EXPECT_FALSE(TerminalSize(pipe.fds[0]).has_value());
}

TEST(WaitForInput, APipeWaitsForBytesItsEndOrCancellation) {
  Pipe pipe;
  Context waiting = Context::Background().WithCancel();
  std::thread canceller([waiting] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiting.Cancel();
  });
  EXPECT_FALSE(WaitForInput(pipe.fds[0], waiting));
  canceller.join();

  FdOutput(pipe.fds[1])->Write("x");
  EXPECT_TRUE(WaitForInput(pipe.fds[0], Context::Background()));
  auto byte = FdInput(pipe.fds[0])->ReadByte();
  ASSERT_TRUE(byte && *byte);
  EXPECT_EQ(**byte, 'x');
  pipe.CloseWriter();  // the end: the read that follows reports it
  EXPECT_TRUE(WaitForInput(pipe.fds[0], Context::Background()));
}

TEST(StandardStreams, NulDeviceIsACharacterDeviceButNoConsole) {
  int fd = _wopen(L"NUL", _O_WRONLY | _O_BINARY);
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(IsCharDevice(fd));
  EXPECT_FALSE(IsTerminal(fd));
  _close(fd);
}

// A fresh folder with a non-ASCII name in the temporary folder.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path_ = Narrow(base) + "kelvra-fötö-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(Widen(path_).c_str(), nullptr);
  }
  ~TempFolder() {
    for (const char* name : {"\\käse\\credentials", "\\中.jpg", "\\käse\\sub"}) {
      DeleteFileW(Widen(path_ + name).c_str());
      RemoveDirectoryW(Widen(path_ + name).c_str());
    }
    RemoveDirectoryW(Widen(path_ + "\\käse").c_str());
    RemoveDirectoryW(Widen(path_).c_str());
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Files, BytesSurviveUnchangedUnderNonAsciiNames) {
  TempFolder dir;
  const std::string photo = dir.path() + "\\中.jpg";
  const std::string bytes = std::string("\xFF\xD8 CR LF \r\n, Ctrl-Z \x1A, NUL ") + '\0' + "end\n";
  ASSERT_TRUE(WritePrivateFile(photo, bytes));
  for (FileKinds kinds : {FileKinds::RegularOnly, FileKinds::Any})
    EXPECT_EQ(ReadFileCapped(photo, 1 << 20, kinds), bytes);
  ASSERT_TRUE(WritePrivateFile(photo, "shorter"));  // replaces the existing file
  EXPECT_EQ(ReadFileCapped(photo, 1 << 20, FileKinds::RegularOnly), "shorter");
  EXPECT_EQ(ReadFileCapped(photo, 3, FileKinds::RegularOnly), "shor");  // one over the limit
}

TEST(Files, FoldersAreMadeAndMissingFilesNamed) {
  TempFolder dir;
  const std::string file = dir.path() + "\\käse\\sub\\credentials";
  ASSERT_TRUE(WritePrivateFile(file, "kvr_live_x\n"));  // both folders made on the way
  EXPECT_EQ(ReadFileCapped(file, 100, FileKinds::RegularOnly), "kvr_live_x\n");
  EXPECT_TRUE(RemoveFile(file));
  EXPECT_TRUE(RemoveFile(file));  // already gone: still fine
  auto missing = ReadFileCapped(file, 100, FileKinds::RegularOnly);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "open " + file + ": no such file or directory");
  const std::string taken = dir.path() + "\\käse\\sub";  // a folder where the file would go
  EXPECT_EQ(WritePrivateFile(taken, "x").error().Text(), "write " + taken + ": permission denied");
  EXPECT_EQ(ReadFileCapped(std::string("a\0b", 3), 100, FileKinds::Any).error().Text(),
            std::string("open a\0b", 8) + ": invalid argument");
}

TEST(Files, PipesAndDevicesOnlyWhenAskedFor) {
  const std::string path = "\\\\.\\pipe\\kelvra-files-" + std::to_string(GetCurrentProcessId());
  HANDLE server = CreateNamedPipeW(Widen(path).c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1,
                                   4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadFileCapped(path, 100, FileKinds::RegularOnly).error().Text(),
            "open " + path + ": not a regular file");
  CloseHandle(server);
  EXPECT_EQ(ReadFileCapped("NUL", 100, FileKinds::Any), "");
  EXPECT_EQ(ReadFileCapped("NUL", 100, FileKinds::RegularOnly).error().Text(),
            "open NUL: not a regular file");
}

KEY_EVENT_RECORD Key(WORD vk, wchar_t c, DWORD state = 0, WORD repeat = 1, BOOL down = TRUE) {
  KEY_EVENT_RECORD key{};
  key.bKeyDown = down;
  key.wRepeatCount = repeat;
  key.wVirtualKeyCode = vk;
  key.uChar.UnicodeChar = c;
  key.dwControlKeyState = state;
  return key;
}

// The names of the keys the toolkit decodes from the translated bytes.
std::string KeyNames(std::string_view bytes) {
  tui::KeyDecoder decoder;
  auto keys = decoder.Feed(bytes);
  for (auto& key : decoder.Flush()) keys.push_back(key);
  std::string names;
  for (const auto& key : keys) names += (names.empty() ? "" : " ") + key.Name();
  return names;
}

TEST(ConsoleKeys, RecordsBecomeTheKeysTheyStandFor) {
  struct Case {
    KEY_EVENT_RECORD key;
    std::string bytes;
    std::string names;
  } cases[] = {
      {Key('A', L'a'), "a", "a"},
      {Key('A', L'A', SHIFT_PRESSED), "A", "A"},
      {Key(0, L'é'), "é", "é"},
      {Key('X', L'x', 0, 3), "xxx", "x x x"},
      {Key('C', 0x03, LEFT_CTRL_PRESSED), "\x03", "ctrl+c"},
      {Key('B', L'b', LEFT_ALT_PRESSED),
       "\x1b"
       "b",
       "alt+b"},
      {Key('Q', L'@', LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED), "@", "@"},  // AltGr
      {Key(VK_RETURN, L'\r'), "\r", "enter"},
      {Key(VK_BACK, 0x08), "\x7f", "backspace"},
      {Key(VK_TAB, L'\t'), "\t", "tab"},
      {Key(VK_TAB, L'\t', SHIFT_PRESSED), "\x1b[Z", "shift+tab"},
      {Key(VK_ESCAPE, 0), "\x1b", "esc"},  // as Wine sends it
      {Key(VK_ESCAPE, 0x1b), "\x1b", "esc"},
      {Key(VK_UP, 0), "\x1b[A", "up"},
      {Key(VK_LEFT, 0, LEFT_CTRL_PRESSED), "\x1b[1;5D", "ctrl+left"},
      {Key(VK_RIGHT, 0, LEFT_ALT_PRESSED), "\x1b[1;3C", "alt+right"},
      {Key(VK_HOME, 0), "\x1b[H", "home"},
      {Key(VK_END, 0), "\x1b[F", "end"},
      {Key(VK_DELETE, 0), "\x1b[3~", "delete"},
      {Key(VK_NEXT, 0), "\x1b[6~", "pgdown"},
      {Key(VK_SHIFT, 0, SHIFT_PRESSED), "", ""},
      {Key('A', L'a', 0, 1, FALSE), "", ""},
  };
  for (const auto& c : cases) {
    ConsoleKeyTranslator translator;
    const std::string bytes = translator.Translate(c.key);
    EXPECT_EQ(bytes, c.bytes) << c.names;
    EXPECT_EQ(KeyNames(bytes), c.names);
  }
}

TEST(ConsoleKeys, ACharacterInTwoRecordsIsJoined) {
  ConsoleKeyTranslator translator;
  EXPECT_EQ(translator.Translate(Key(0, 0xD83C)), "");
  EXPECT_EQ(translator.Translate(Key(0, 0xDF44)), "\xF0\x9F\x8D\x84");
  EXPECT_EQ(translator.Translate(Key(0, 0xDF44)), "\xEF\xBF\xBD");  // a lone low half
}

INPUT_RECORD KeyRecord(WORD vk, wchar_t c) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent = Key(vk, c);
  return record;
}

INPUT_RECORD SizeRecord(SHORT columns, SHORT rows) {
  INPUT_RECORD record{};
  record.EventType = WINDOW_BUFFER_SIZE_EVENT;
  record.Event.WindowBufferSizeEvent.dwSize = {columns, rows};
  return record;
}

// Needs a real console: the terminal test script runs it in a tmux pane under
// Wine, and fails when it is skipped. Wine's console never sends size events
// of its own, so they are put into the input queue as Windows would.
TEST(RawConsole, SizeEventsAndKeysFromTheInputQueue) {
  if (!IsTerminal(kStdin) || !IsTerminal(kStdout)) GTEST_SKIP() << "not on a console";
  auto term = OpenRawTerminal(kStdin, kStdout);
  ASSERT_TRUE(term) << term.error().Text();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  FlushConsoleInputBuffer(in);
  auto inject = [&](std::vector<INPUT_RECORD> records) {
    DWORD written = 0;
    ASSERT_TRUE(
        WriteConsoleInputW(in, records.data(), static_cast<DWORD>(records.size()), &written));
    ASSERT_EQ(written, records.size());
  };
  using Kind = TerminalEvent::Kind;
  const auto wait = std::chrono::milliseconds(5000);

  inject({SizeRecord(100, 9000)});
  auto resized = (*term)->Wait(wait);
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->kind, Kind::kResize);
  // The window, not the scroll-back buffer the record names.
  EXPECT_EQ(resized->size.columns, (*term)->Size().columns);
  EXPECT_EQ(resized->size.rows, (*term)->Size().rows);

  // Keys in the same batch come first, the size change right after them.
  inject({KeyRecord('A', L'a'), SizeRecord(60, 9000), KeyRecord(VK_UP, 0)});
  auto keys = (*term)->Wait(wait);
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->kind, Kind::kInput);
  EXPECT_EQ(keys->bytes, "a\x1b[A");
  auto after = (*term)->Wait(wait);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->kind, Kind::kResize);

  // Records that are neither keys nor size changes wake nobody.
  INPUT_RECORD focus{};
  focus.EventType = FOCUS_EVENT;
  inject({focus});
  auto quiet = (*term)->Wait(std::chrono::milliseconds(50));
  ASSERT_TRUE(quiet);
  EXPECT_EQ(quiet->kind, Kind::kTimeout);
  // Wake ends a wait that nothing else would end for an hour.
  (*term)->Wake();
  auto woken = (*term)->Wait(std::chrono::hours(1));
  ASSERT_TRUE(woken);
  EXPECT_EQ(woken->kind, Kind::kTimeout);
}

// Needs a real console, as above: a console that refuses virtual-terminal
// processing (played by KELVRA_TEST_REFUSE_VT) is known to take no escape
// sequences, and the cursor is not to be moved on it.
TEST(Console, ARefusedVirtualTerminalIsKnown) {
  if (!IsTerminal(kStdout)) GTEST_SKIP() << "not on a console";
  for (const wchar_t* refuse : {static_cast<const wchar_t*>(nullptr), L"1"}) {
    SetEnvironmentVariableW(L"KELVRA_TEST_REFUSE_VT", refuse);
    ConsoleSetup setup;
    EXPECT_EQ(ConsoleTakesEscapes(), refuse == nullptr);
    EXPECT_EQ(CanMoveCursor(), refuse == nullptr);
  }
  SetEnvironmentVariableW(L"KELVRA_TEST_REFUSE_VT", nullptr);
}

}  // namespace
}  // namespace kelvra::platform
