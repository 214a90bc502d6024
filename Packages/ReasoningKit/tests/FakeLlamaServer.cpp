// A stand-in for llama-server: its command line, "/health" and a streamed chat completion.
// It records its arguments, whether it got a key and its pid in "<model>.record", and takes
// its behaviour from the model file: "ready-after N" (N answers of 503 first) or "never".
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string model;
    std::string host;
    int port = 0;
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2) {
        const auto &flag = arguments[i];
        if (flag == "-m") {
            model = arguments[i + 1];
        } else if (flag == "--host") {
            host = arguments[i + 1];
        } else if (flag == "--port") {
            port = std::atoi(arguments[i + 1].c_str());
        } else if (flag != "-c") {
            return 2;
        }
    }
    if (model.empty() || host.empty() || port <= 0 || arguments.size() % 2 != 0) {
        return 2;
    }
    const char *keyVariable = std::getenv("LLAMA_API_KEY");
    const std::string key = keyVariable ? keyVariable : "";
    {
        // Written aside and renamed, so a test that sees the file sees all of it.
        const std::string path = model + ".record";
        {
            std::ofstream record(path + ".tmp");
            record << nlohmann::json{{"argv", arguments},
                                     {"keyFromEnvironment",
                                      keyVariable ? nlohmann::json(key) : nlohmann::json()},
                                     {"pid", static_cast<int>(::getpid())}}
                          .dump();
        }
        std::rename((path + ".tmp").c_str(), path.c_str());
    }
    std::ifstream modelFile(model);
    std::string mode;
    int notReady = 0;
    modelFile >> mode >> notReady;

    httplib::Server server;
    std::atomic<int> probes = 0;
    server.Get("/health", [&](const httplib::Request &, httplib::Response &res) {
        if (mode == "never" || probes++ < notReady) {
            res.status = 503;
            res.set_content(R"({"error":{"code":503,"message":"Loading model"}})",
                            "application/json");
            return;
        }
        res.set_content(R"({"status":"ok"})", "application/json");
    });
    server.Post("/v1/chat/completions", [&](const httplib::Request &req, httplib::Response &res) {
        if (!key.empty() && req.get_header_value("Authorization") != "Bearer " + key) {
            res.status = 401;
            res.set_content(R"({"error":{"code":401,"message":"Invalid API Key"}})",
                            "application/json");
            return;
        }
        std::ostringstream body;
        body << "data: "
             << R"({"choices":[{"index":0,"delta":{"content":"Hi from local"}}]})"
             << "\n\n"
             << "data: "
             << R"({"choices":[{"index":0,"delta":{},"finish_reason":"stop"}]})"
             << "\n\ndata: [DONE]\n\n";
        res.set_content(body.str(), "text/event-stream");
    });
    server.listen(host, port);
    return 0;
}
