#include "lib/dispatcher.hpp"
#include "s3/client.hpp"
#include "s3/config.hpp"

namespace vt {

std::vector<CommandEntry> s3_commands() {
  CommandEntry test{"s3_test_connection", CommandKind::Async, {}, {}, task_failure_with_prefix("连接测试失败：")};
  test.prepare = [](ArgReader& a) -> Work {
    S3Config config = decode_s3_config(a);
    return [config = std::move(config)] { return to_outcome(test_bucket(config)); };
  };
  CommandEntry image{"s3_upload_image", CommandKind::Async, {}, {}, task_failure_with_prefix("上传任务失败：")};
  image.prepare = [](ArgReader& a) -> Work {
    S3Config config = decode_s3_config(a);
    std::string file_path = a.path("filePath");
    std::string file_name = a.str("fileName");
    return [config = std::move(config), file_path = std::move(file_path), file_name = std::move(file_name)] {
      return to_outcome(upload_image_file(config, file_path, file_name));
    };
  };
  CommandEntry b64{"s3_upload_base64", CommandKind::Async, {}, {}, task_failure_with_prefix("上传任务失败：")};
  b64.prepare = [](ArgReader& a) -> Work {
    S3Config config = decode_s3_config(a);
    std::string base64 = a.str("base64");
    std::string file_name = a.str("fileName");
    return [config = std::move(config), base64 = std::move(base64), file_name = std::move(file_name)] {
      return to_outcome(upload_base64_image(config, base64, file_name));
    };
  };
  return {std::move(test), std::move(image), std::move(b64)};
}

}  // namespace vt
