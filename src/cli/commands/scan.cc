// `kelvra scan`: the service's verdict on a photo of possible mould.
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

#include "base/quote.h"
#include "cli/commands/commands.h"
#include "cli/image/shrink.h"
#include "cli/report.h"

namespace kelvra::cli {
namespace {

constexpr size_t kMaxPhoto = 4 * 1024 * 1024;

// The whole file, with errors worded as the operating system gives them
// ("open x.jpg: no such file or directory").
Result<std::string> readFile(const std::string& path) {
  // A NUL cannot be part of a file name; the system call would cut the name short.
  if (path.find('\0') != std::string::npos) return Fail("open " + path + ": " + ErrnoText(EINVAL));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail("open " + path + ": " + ErrnoText(errno));
  std::string bytes;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return Fail("read " + path + ": " + ErrnoText(err));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The tool argument for a web address or a photo file.
Result<Json> photoArguments(const std::string& source) {
  if (source.starts_with("https://")) return Json{{"image_url", source}};
  auto bytes = readFile(source);
  if (!bytes) return Fail(bytes.error());
  std::string photo = image::shrinkPhoto(*bytes);
  if (photo.size() > kMaxPhoto)
    return Fail("photo is larger than 4 MiB even after shrinking; try a JPEG");
  return Json{{"image_base64", image::Base64Encode(photo)}};
}

std::string verdictHeading(const std::string& label) {
  if (label == "has_mould") return "Mould likely visible";
  if (label == "no_mould") return "No visible mould detected";
  if (label == "uncertain") return "Uncertain: take a closer photo or ask a professional";
  return label;
}

}  // namespace

Result<void> printScan(App& app, const Json& envelope) {
  app.heading(verdictHeading(textForm(member(envelope, {"data", "label"}))));
  if (const Json* p = member(envelope, {"data", "mould_probability"});
      p != nullptr && p->is_number()) {
    app.Out->Write("  Mould probability " + fixed(p->get<double>() * 100, 0) + "%\n");
  }
  app.footer(envelope);
  return {};
}

std::unique_ptr<Command> scanCmd(App& app) {
  auto cmd =
      std::make_unique<Command>("scan PHOTO|URL", "Check a photo for visible mould (20 units)");
  cmd->args = ArgRule::Exactly(1);
  cmd->completesFiles = true;
  cmd->run = [&app](Command&, const std::vector<std::string>& args,
                    const Context& ctx) -> Result<void> {
    auto arguments = photoArguments(args[0]);
    if (!arguments) return Fail(arguments.error());
    auto envelope = callTool(app, ctx, "analyze_mould_image", *arguments);
    if (!envelope) return Fail(envelope.error());
    if (app.JSON) return app.printJSON(*envelope);
    return printScan(app, *envelope);
  };
  return cmd;
}

}  // namespace kelvra::cli
