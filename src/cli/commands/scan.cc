// `kelvra scan`: the service's verdict on a photo of possible mould.
#include "base/strings.h"
#include "cli/commands/commands.h"
#include "cli/image/shrink.h"
#include "cli/report.h"
#include "platform/files.h"

namespace kelvra::cli {
namespace {

constexpr size_t kMaxPhoto = 4 * 1024 * 1024;
// The most of a photo file that is read: far beyond any camera's JPEG, small
// enough that a device or an endless pipe named as the photo is refused
// instead of filling memory.
constexpr size_t kMaxPhotoFile = 64 * 1024 * 1024;
constexpr char kTooLarge[] = "photo is larger than 4 MiB even after shrinking; try a JPEG";

// The tool argument for a web address or a photo file.
Result<Json> photoArguments(const std::string& source) {
  if (source.starts_with("https://")) return Json{{"image_url", source}};
  // A pipe or a device is a fair source too (`kelvra scan /dev/stdin <
  // photo.jpg`); a terminal is refused, as its reads would take the keys.
  auto bytes = platform::ReadFileCapped(source, kMaxPhotoFile, platform::FileKinds::Any);
  if (!bytes) return Fail(bytes.error());
  if (bytes->size() > kMaxPhotoFile) return Fail(kTooLarge);
  std::string photo = image::shrinkPhoto(*bytes);
  if (photo.size() > kMaxPhoto) return Fail(kTooLarge);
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
    // A file name loses the negative-number guard's marker, as a question does.
    auto arguments = photoArguments(RemoveNul(args[0]));
    if (!arguments) return Fail(arguments.error());
    auto envelope = callTool(app, ctx, "analyze_mould_image", *arguments);
    if (!envelope) return Fail(envelope.error());
    if (app.JSON) return app.printJSON(*envelope);
    return printScan(app, *envelope);
  };
  return cmd;
}

}  // namespace kelvra::cli
