-- Sound: the music, from a template whose source names its clip, and the
-- sounds the cutscenes ask for ("CUTSCENE_SOUND" with the clip's name),
-- played as one-shots on one effects source.
local sound = {}

local function Bundle(folder)
    return AppConst.GetABName(folder) .. AppConst.ResExtName
end

local effects -- the AudioSource the one-shots play on
local clips = {} -- loaded clips by name

-- The template that plays the music: its source names the clip, which loads
-- with the template, and plays it as it is enabled.
function sound.StartMusic()
    AssetBundleManager.LoadAsyncPrefab(Bundle("sounds"), "MusicPlayer", function(template)
        local music = template:Instantiate(nil):GetComponent("AudioSource")
        print(string.format("example: music playing, a %.1f s clip%s in the %s group", music.clip.length,
            music.clip.isStreamed and " streamed" or "", music.group))
    end)
end

-- Plays the clip of that name from the sounds bundle.
function sound.Play(name)
    if not effects then
        effects = SceneObject.Create("Effects"):AddComponent("AudioSource")
        effects.playOnAwake = false
    end
    local clip = clips[name]
    if clip then
        effects:PlayOneShot(clip)
        return
    end
    AssetBundleManager.LoadAsyncPrefab(Bundle("sounds"), name, function(loaded)
        clips[name] = loaded
        effects:PlayOneShot(loaded)
        print(string.format("example: sound %s played (%.2f s)", name, loaded.length))
    end, function(folder, error)
        print("example: no sound " .. name .. ": " .. error)
    end)
end

-- The client's components (a cutscene's sound action among them) send their
-- messages here.
local handlers = {
    CUTSCENE_SOUND = sound.Play,
}

function _G.sendMsg(name, data)
    local handler = handlers[name]
    if handler then handler(data) end
end

return sound
