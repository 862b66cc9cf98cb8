-- The example's hot update: brings the build folder to the newest patch a
-- web server offers (the list and files `kwpack patch` writes), then reboots
-- into it.
--
--   patch.Run("http://127.0.0.1:8080/", function(result, message) ... end)
--
-- result is "rebooting" (the patch is installed and REBOOT_GAME sent),
-- "current" (nothing newer for this build) or "failed" (message says why;
-- whatever was downloaded stays in the temporary folder and the next start
-- resumes it). Nothing is moved into the build folder before every file of
-- the patch is there with its listed size and digest; a file whose digest
-- differs is downloaded once more and, still wrong, never installed.
--
-- When the app carries a signing key (`kwpack app` signs unless told
-- --unsigned), the patch list must come with its signature
-- (patch_list.json.sig), and every file must be named, with its size and
-- digest, by the new build folder's signed list (build_files.json and its
-- .sig, among the files) of this build and patch: a list or a file that
-- fails is never installed. The client checks the list again when it loads
-- what was installed.
local cjson = require "cjson.safe"

local patch = {}

local LIST_NAME = "patch_list.json"
local MAX_LIST_BYTES = 1024 * 1024
local ATTEMPTS = 2

local SIGNATURE = ".sig"
local BUILD_LIST = "build_files.json"

local function log(text) print("patch: " .. text) end
local function warn(text) LuaHelper.LogWarning("patch: " .. text) end
local Md5File = Util.md5file

local function FileSize(path)
    local f = io.open(path, "rb")
    if not f then return nil end
    local size = f:seek("end")
    f:close()
    return size
end

local function ReadJson(text)
    if text == nil or text == "" then return nil end
    local value = cjson.decode(text)
    if type(value) ~= "table" then return nil end
    return value
end

-- The build and patch the build folder holds now: the patch record when it
-- belongs to this build, else the app's own numbers.
function patch.CurrentNumbers()
    local app = ReadJson(Tools.ReadContentFileText(AppConst.PatchFileName)) or {}
    local build, current = tonumber(app.B_ID) or 0, tonumber(app.P_ID) or 0
    local record = ReadJson(Tools.ReadAllText(AppConst.PatchRecordFile))
    if record and tonumber(record.bid) == build and (tonumber(record.pid) or 0) > current then
        current = tonumber(record.pid)
    end
    return build, current
end

local function TempFolder(list)
    return RuntimeEnv.PatchDataPath .. "_patchs/" .. list.patch .. "/"
end

local function EnsureFolder(path)
    local folder = path:match("^(.*)/[^/]*$")
    if folder and folder ~= "" and not Tools.ExistsDirectory(folder) then Tools.CreateDirectory(folder) end
end

local function Matches(path, file)
    return FileSize(path) == file.size and Md5File(path) == file.md5
end

-- Every file to the temporary folder, one after the other; done(error).
local function DownloadAll(baseUrl, list, todo, done)
    local total, finished = 0, 0
    for _, f in ipairs(todo) do total = total + f.size end
    local index, attempt = 0, 0
    local nextFile

    local function fetch(f)
        local temp = TempFolder(list) .. f.name
        -- A download collects its bytes in temp .. ".part" and renames it
        -- to temp once complete; a part left by an earlier run is resumed.
        local part = temp .. ".part"
        EnsureFolder(temp)
        if Tools.ExistsFile(temp) then
            if Matches(temp, f) then
                log(f.name .. " already downloaded")
                finished = finished + f.size
                return nextFile()
            end
            Tools.DeleteFile(temp)
        end
        local have = FileSize(part)
        if have and have >= f.size then Tools.DeleteFile(part); have = nil end
        if have and have > 0 then log(string.format("%s resumed at %d bytes", f.name, have)) end
        local shown = -1
        -- No more than the listed size, however long the server's answer;
        -- at least 4 KiB a second, and a deadline that still lets a slow
        -- line bring the whole file.
        local options = { resume = true, maxBytes = f.size, timeout = 60 + f.size / 4096, idleTimeout = 20,
            lowSpeed = 4096 }
        WebRequest.Download(baseUrl .. "files/" .. f.name, temp, options,
            function(req, received, expected)
                local step = expected > 0 and math.floor(received * 4 / expected) or -1
                if step ~= shown then
                    shown = step
                    EventDispatcher.DispatchEvent(GameEvent.UPDATE_PROGRESS,
                        tostring(total > 0 and (finished + received) / total or 1))
                    log(string.format("%s %d/%d bytes", f.name, received, expected))
                end
            end,
            function(req)
                if req.isError then
                    if req.responseCode == 416 then
                        -- The partial file is longer than the server's: start it again.
                        Tools.DeleteFile(part)
                    end
                    return done(f.name .. ": " .. req.error)
                end
                if not Matches(temp, f) then
                    Tools.DeleteFile(temp)
                    attempt = attempt + 1
                    if attempt < ATTEMPTS then
                        warn(f.name .. " does not match its digest; downloading it again")
                        return fetch(f)
                    end
                    return done(f.name .. " does not match its digest; not installed")
                end
                log(f.name .. " checked")
                finished = finished + f.size
                nextFile()
            end)
    end

    nextFile = function()
        index, attempt = index + 1, 0
        local f = todo[index]
        if not f then return done(nil) end
        fetch(f)
    end
    nextFile()
end

-- Every downloaded file against the new build folder's signed list, which
-- came along (or is in the build folder already, from an install that
-- stopped part-way): the list must verify, be of this build and patch, and
-- name the file with its size and digest. A file that fails is deleted, so
-- the next attempt downloads it again.
local function CheckSignatures(list, todo)
    if not Util.HasSigningKey() then return nil end
    local temp = TempFolder(list)
    local listPath = temp .. BUILD_LIST
    if not Tools.ExistsFile(listPath) then listPath = RuntimeEnv.PatchDataPath .. BUILD_LIST end
    for _, f in ipairs(todo) do
        if f.name ~= BUILD_LIST and f.name ~= BUILD_LIST .. SIGNATURE then
            local path = temp .. f.name
            local problem = Util.CheckListedFile(listPath, list.build, list.patch, f.name, path)
            if problem then
                Tools.DeleteFile(path)
                return f.name .. ": " .. problem .. "; not installed"
            end
            log(f.name .. " signature verified")
        end
    end
end

local function Install(list, todo)
    local temp = TempFolder(list)
    for _, f in ipairs(todo) do
        local target = RuntimeEnv.PatchDataPath .. f.name
        EnsureFolder(target)
        assert(os.rename(temp .. f.name, target))
    end
    for _, name in ipairs(list.removed or {}) do
        Tools.DeleteFile(RuntimeEnv.PatchDataPath .. name)
    end
    -- The record changes in one step: a start that stops before the rename
    -- still has the old record and finishes the same patch next time.
    local record = AppConst.PatchRecordFile
    Tools.WriteAllText(record .. ".tmp", cjson.encode({ bid = list.build, pid = list.patch }))
    assert(os.rename(record .. ".tmp", record))
    Tools.DeleteDirectory(RuntimeEnv.PatchDataPath .. "_patchs")
end

-- What arrives becomes code the game runs, so it comes over TLS, or from
-- this machine (a local test server).
local function Trusted(url)
    if url:match("^https://") then return true end
    local host = url:match("^http://([^/:]+)") or url:match("^http://(%[[^%]]+%])")
    return host == "127.0.0.1" or host == "localhost" or host == "[::1]"
end

-- The list is taken only when its signature verifies, if the app has a key.
local function VerifyList(baseUrl, list, text, done)
    if not Util.HasSigningKey() then return done(nil) end
    WebRequest.Get(baseUrl .. LIST_NAME .. SIGNATURE, { timeout = 15, maxBytes = 1024 }):SetOnComplete(function(req)
        if req.isError then return done("no signature: " .. req.error) end
        local path = TempFolder(list) .. LIST_NAME
        EnsureFolder(path)
        for file, bytes in pairs({ [path] = text, [path .. SIGNATURE] = req.bytes }) do
            local out = assert(io.open(file, "wb"))
            out:write(bytes)
            out:close()
        end
        local problem = Util.CheckSignature(path)
        Tools.DeleteFile(path)
        Tools.DeleteFile(path .. SIGNATURE)
        if problem then return done(problem) end
        log("patch list signature verified")
        done(nil)
    end)
end

local function Apply(baseUrl, list, onDone)
    local todo = {}
    for _, f in ipairs(list.files) do
        local target = RuntimeEnv.PatchDataPath .. f.name
        if not (Tools.ExistsFile(target) and Matches(target, f)) then todo[#todo + 1] = f end
    end
    log(string.format("patch %d: %d of %d files to download", list.patch, #todo, #list.files))
    DownloadAll(baseUrl, list, todo, function(err)
        if err then
            warn(err)
            return onDone("failed", err)
        end
        local refused = CheckSignatures(list, todo)
        if refused then
            warn(refused)
            return onDone("failed", refused)
        end
        Install(list, todo)
        log(string.format("patch %d installed, rebooting", list.patch))
        onDone("rebooting")
        EventDispatcher.DispatchEvent(GameEvent.REBOOT_GAME)
    end)
end

function patch.Run(baseUrl, onDone)
    if baseUrl:sub(-1) ~= "/" then baseUrl = baseUrl .. "/" end
    if not Trusted(baseUrl) then
        warn("refusing " .. baseUrl .. ": patches come over https, or plain http from this machine only")
        return onDone("failed", "untrusted patch server")
    end
    local build, current = patch.CurrentNumbers()
    log(string.format("build %d patch %d, asking %s", build, current, baseUrl))
    WebRequest.Get(baseUrl .. LIST_NAME, { timeout = 15, maxBytes = MAX_LIST_BYTES }):SetOnComplete(function(req)
        if req.isError then
            warn("no patch list: " .. req.error)
            return onDone("failed", req.error)
        end
        local text = req.text
        -- Checked by the client: format, numbers, sizes and digests, and
        -- names that stay inside the build folder.
        local list, problem = Util.ReadPatchList(text)
        if not list then
            warn("patch list refused: " .. problem)
            return onDone("failed", problem)
        end
        if list.build ~= build or list.patch <= current then
            log(string.format("up to date (the server has build %d patch %d)", list.build, list.patch))
            return onDone("current")
        end
        VerifyList(baseUrl, list, text, function(refused)
            if refused then
                warn("patch list refused: " .. refused)
                return onDone("failed", refused)
            end
            Apply(baseUrl, list, onDone)
        end)
    end)
end

return patch

