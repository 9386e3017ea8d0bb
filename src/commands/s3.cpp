/*
 * Builds the three S3 commands: testing the bucket connection, uploading an image file by path,
 * and uploading image data given as base64. Each reader decodes its arguments when the command
 * arrives and moves them into a work closure. That closure fills in the stored secret only when
 * the work runs, and its result becomes the reply through to_outcome. A failed task is answered
 * with its own prefixed message. The base64 upload is also wrapped in with_large_bodies.
 */
#include "commands/command_table.hpp"
#include "commands/secrets.hpp"
#include "s3/client.hpp"
#include "s3/config.hpp"

namespace vt {

std::vector<CommandEntry> s3_commands() {
  return {
      async_command(
          "s3_test_connection",
          [](ArgReader& a) -> Work {
            S3Config config = decode_s3_config(a);  // an empty secret key takes the stored one
            // The stored secret is looked up inside the closure, so the credential store is read
            // when the work runs, not while the arguments are read.
            return [config = std::move(config)] { return to_outcome(test_bucket(with_stored_secret(config))); };
          },
          TaskFailureReply::prefixed("连接测试失败：")),
      async_command(
          "s3_upload_image",
          [](ArgReader& a) -> Work {
            S3Config config = decode_s3_config(a);  // an empty secret key takes the stored one
            std::string file_path = a.path("filePath");
            std::string file_name = a.str("fileName");
            return [config = std::move(config), file_path = std::move(file_path), file_name = std::move(file_name)] {
              return to_outcome(upload_image_file(with_stored_secret(config), file_path, file_name));
            };
          },
          TaskFailureReply::prefixed("上传任务失败：")),
      with_large_bodies(async_command(
          "s3_upload_base64",
          [](ArgReader& a) -> Work {
            S3Config config = decode_s3_config(a);  // an empty secret key takes the stored one
            std::string base64 = a.str("base64");
            std::string file_name = a.str("fileName");
            // The base64 text is moved into the closure alongside the settings, so the whole
            // payload is held until the upload runs.
            return [config = std::move(config), base64 = std::move(base64), file_name = std::move(file_name)] {
              return to_outcome(upload_base64_image(with_stored_secret(config), base64, file_name));
            };
          },
          TaskFailureReply::prefixed("上传任务失败："))),
  };
}

}  // namespace vt
