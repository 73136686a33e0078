#include "store/record_export.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <system_error>
#include <tuple>
#include <vector>

#include "platform/paths.h"
#include "platform/program.h"
#include "store/db_actions.h"

namespace store::record_export {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool is_day(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return false;
    return true;
}

const char* history_kind_label(const std::string& kind) {
    if (kind == "i") return "开始";
    if (kind == "w") return "结束/提示";
    if (kind == "e") return "错误";
    return "进度";
}

std::string text_of(const json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

using Row = std::vector<std::string>;  // 时间, 类别, 微信, 账号, 动作, 对象, 内容

std::string csv_line(const Row& row) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
        if (i) line += ',';
        line += csv_field(row[i]);
    }
    return line + "\r\n";
}

// A name in the folder that no file has yet: the range's name, then " (2)", " (3)", ...
fs::path free_name(const fs::path& folder, const std::string& first_day, const std::string& last_day) {
    const std::string stem = "微信助手记录_" + first_day + "_" + last_day;
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? stem : stem + " (" + std::to_string(n) + ")";
        fs::path candidate = folder / platform::utf8_path(name + ".csv");
        std::error_code error;
        // A link counts as taken, even one whose target is not there.
        if (fs::symlink_status(candidate, error).type() == fs::file_type::not_found) return candidate;
        if (n > 999) throw std::runtime_error("导出失败: 文件夹里同名文件太多");
    }
}

// Writes the text to a new file beside the target, made for it alone: a name that is
// taken (by anything: a link, a FIFO, a file another export left) is passed over for the
// next, so the export never writes through a link nor waits on a FIFO.
fs::path write_partial(const fs::path& target, const std::string& text) {
    for (int n = 1; n <= 100; ++n) {
        fs::path partial = target;
        partial += n == 1 ? std::string(".partial") : "." + std::to_string(n) + ".partial";
        try {
            if (platform::write_new_file(partial, text)) return partial;
        } catch (const std::system_error&) {
            throw std::runtime_error("导出失败: 不能写入 " + platform::utf8_text(target));
        }
    }
    throw std::runtime_error("导出失败: 不能写入 " + platform::utf8_text(target) + " (临时文件名都已被占用)");
}

}  // namespace

std::string csv_field(const std::string& text) {
    std::string field = text;
    if (!field.empty() && std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos)
        field.insert(0, "'");
    if (field.find_first_of(",\"\r\n") == std::string::npos) return field;
    std::string quoted = "\"";
    for (const char ch : field) {
        if (ch == '"') quoted += '"';
        quoted += ch;
    }
    return quoted + "\"";
}

fs::path export_days(const fs::path& folder, const std::string& first_day, const std::string& last_day,
                     const json& history) {
    if (!is_day(first_day) || !is_day(last_day)) throw std::invalid_argument("导出失败: 日期应写成 YYYY-MM-DD");
    if (first_day > last_day) throw std::invalid_argument("导出失败: 开始日期晚于结束日期");
    std::error_code error;
    if (folder.empty() || !fs::is_directory(folder, error))
        throw std::invalid_argument("导出失败: 文件夹不存在: " + platform::utf8_text(folder));

    std::vector<Row> rows;
    if (history.is_array())
        for (const auto& line : history) {
            if (!line.is_object()) continue;
            const std::string time = text_of(line, "time");
            const std::string day = time.substr(0, 10);
            if (day < first_day || day > last_day) continue;
            rows.push_back({time, "运行记录", "", "", history_kind_label(text_of(line, "kind")), "", text_of(line, "text")});
        }
    // Counts per day, account and kind, as the page shows today's.
    std::map<std::tuple<std::string, std::string, std::string, std::string>, long long> counts;
    for (const auto& action : db_actions::rows_between(first_day, last_day)) {
        const std::string time = action["time"].get<std::string>();
        const std::string kind = action["kind"].get<std::string>();
        rows.push_back({time, "操作记录", action["family"].get<std::string>(), action["account"].get<std::string>(),
                        db_actions::kind_label(kind), action["target"].get<std::string>(), action["text"].get<std::string>()});
        ++counts[{time.substr(0, 10), action["family"].get<std::string>(), action["account"].get<std::string>(), kind}];
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a[0] < b[0]; });
    for (const auto& [key, count] : counts) {
        const auto& [day, family, account, kind] = key;
        rows.push_back({day, "当日统计", family, account, db_actions::kind_label(kind), "", std::to_string(count)});
    }

    std::string text = "\xEF\xBB\xBF" + csv_line({"时间", "类别", "微信", "账号", "动作", "对象", "内容"});
    for (const auto& row : rows) text += csv_line(row);
    const fs::path target = free_name(folder, first_day, last_day);
    const fs::path partial = write_partial(target, text);
    fs::rename(partial, target, error);
    if (error) {
        fs::remove(partial, error);
        throw std::runtime_error("导出失败: 不能写入 " + platform::utf8_text(target));
    }
    return target;
}

}  // namespace store::record_export
