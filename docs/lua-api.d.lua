---@meta
-- Definitions of the client's Lua API for editors' language servers, generated
-- by `kwgame api --format luals` from the bindings themselves; `tests/app` checks
-- that this file is that output, so regenerate it
-- (`kwgame api --format luals > docs/lua-api.d.lua`) after changing a binding.
-- Parameters are named a1, a2, ... in their order; docs/lua-api.md describes them.

---Legacy animation: plays clips held under names, with fades, queues and events.
---@class Animation: Component
---@field clip AnimationClip The default clip.
---@field isPlaying boolean (read-only) Whether any clip plays.
---@field playAutomatically boolean Plays the default clip when it starts.
---@field wrapMode integer WrapMode of clips that do not set their own.
Animation = {}

---Adds the clip under its own name, or under newName (replacing a clip of that name).
---@param a1 AnimationClip
---@overload fun(self: Animation, a1: AnimationClip, a2: string)
function Animation:AddClip(a1) end

---Fades the named clip to targetWeight (1) over fadeLength (0.3).
---@param a1 string
---@param a2 number?
---@param a3 number?
function Animation:Blend(a1, a2, a3) end

---Fades the named clip in over fadeLength seconds (0.3) while the others fade out.
---@param a1 string
---@param a2 number?
---@param a3 integer?
function Animation:CrossFade(a1, a2, a3) end

---As PlayQueued, fading in over fadeLength (0.3).
---@param a1 string
---@param a2 number?
---@param a3 integer?
---@param a4 integer?
---@return AnimationState?
function Animation:CrossFadeQueued(a1, a2, a3, a4) end

---The clip under name, or nil.
---@param a1 string
---@return AnimationClip
function Animation:GetClip(a1) end

---The number of clips.
---@return integer
function Animation:GetClipCount() end

---The AnimationState under name, or nil.
---@param a1 string
---@return AnimationState?
function Animation:GetState(a1) end

---Whether the named clip plays.
---@param a1 string
---@return boolean
function Animation:IsPlaying(a1) end

---Plays the default clip or the named one (PlayMode: StopSameLayer); false without it.
---@param a1 string?
---@param a2 integer?
---@return boolean
function Animation:Play(a1, a2) end

---Plays a copy of the clip after the others (QueueMode), returning its state.
---@param a1 string
---@param a2 integer?
---@param a3 integer?
---@return AnimationState?
function Animation:PlayQueued(a1, a2, a3) end

---Removes the clip under name.
---@param a1 string
function Animation:RemoveClip(a1) end

---Sets every clip's time, or the named one's, to 0.
---@param a1 string?
function Animation:Rewind(a1) end

---Poses the objects at the playing clips' times now.
function Animation:Sample() end

---Stops every clip, or the named one.
---@param a1 string?
function Animation:Stop(a1) end

---Curves of positions, rotations, scales and float fields by path below the animated object, and events; played by Animation.
---@class AnimationClip: Object
---@field curveCount integer (read-only) The number of curves.
---@field eventCount integer (read-only) The number of events.
---@field frameRate number The frames per second it was made at (and is baked at).
---@field legacy boolean Played by the legacy Animation component.
---@field length number Its length in seconds.
---@field name string The clip's name.
---@field wrapMode integer WrapMode of states that do not set their own.
AnimationClip = {}

---Adds an event at time (seconds) calling functionName on the animated object's components with the text parameter.
---@param a1 number
---@param a2 string
---@param a3 string?
function AnimationClip:AddEvent(a1, a2, a3) end

---Event i (from 1): time, functionName, stringParameter.
---@param a1 integer
---@return number
---@return string
---@return string
function AnimationClip:GetEvent(a1) end

---A clip of the name and length in seconds, without curves.
---@param a1 string
---@param a2 number
---@return AnimationClip
function AnimationClip.New(a1, a2) end

---Animates the float field of the first component of the type on the object at path ("": the animated object) by a KeyedCurve.
---@param a1 string
---@param a2 string
---@param a3 string
---@param a4 KeyedCurve
function AnimationClip:SetCurve(a1, a2, a3, a4) end

---A clip of an Animation under a name, with its playing state.
---@class AnimationState: Object
---@field clip AnimationClip (read-only) Its clip.
---@field enabled boolean Playing.
---@field frameRate number (read-only) The clip's frame rate.
---@field layer integer States of higher layers take weight first.
---@field length number (read-only) The clip's length in seconds.
---@field name string The name the component holds it under.
---@field normalizedTime number Time as a share of the length.
---@field speed number Time runs at this many seconds per second.
---@field time number Seconds played (setting it skips the events between).
---@field weight number Its share of the pose.
---@field wrapMode integer WrapMode (Default: the clip's).
AnimationState = {}

---Plays the clips of an animator controller.
---@class Animator: Component
---@field runtimeAnimatorController AnimatorController The controller it plays (nil: none).
Animator = {}

---The clips an animator plays, shared by animators.
---@class AnimatorController: Resource
---@field clipCount integer (read-only) The number of clips.
AnimatorController = {}

---Adds a clip.
---@param a1 AnimationClip
function AnimatorController:AddClip(a1) end

---The clip at index i (from 0), or nil.
---@param a1 integer
---@return AnimationClip
function AnimatorController:GetClipAt(a1) end

---An empty controller of the name.
---@param a1 string
---@return AnimatorController
function AnimatorController.New(a1) end

---Sends an animated object's OnFrameEvent events to the scripts as MSG_FRAME_EVENT.
---@class AnimatorEventListener: Component
AnimatorEventListener = {}

---Calls _G.sendMsg("MSG_FRAME_EVENT", str).
---@param a1 string
function AnimatorEventListener:OnFrameEvent(a1) end

---The client's switches, packaged file names and folders (read-only).
---@class AppConst
---@field BindingLuaRoot string (read-only) Folder of the binding scripts.
---@field EditorBuildResourcePath string (read-only) Folder of resources built in the editor.
---@field GameFrameRate integer (read-only) The target frame rate the client sets at boot.
---@field GameLuaRoot string (read-only) Folder of the game's scripts.
---@field GameRoot string (read-only) The game's root folder.
---@field KWFrameworkLuaRoot string (read-only) Folder of the framework's scripts.
---@field LuaBundleMode boolean (read-only) Scripts come from the script bundle rather than loose files.
---@field LuaByteMode boolean (read-only) Scripts are precompiled byte code.
---@field MD5_KEY string (read-only) The key mixed into stored bundle names.
---@field MD5_MODE boolean (read-only) Stored bundle names are MD5 digests of the folder names.
---@field PatchFileName string (read-only) File name of the patch description.
---@field PatchRecordFile string (read-only) The patch record file.
---@field PatchTempPath string (read-only) Folder where patches download.
---@field PublishAssetsPath string (read-only) Folder of the published assets.
---@field PublishPathRoot string (read-only) Root of the publishing folders.
---@field PublishResourcePath string (read-only) Folder of the published resources.
---@field RecordPath string (read-only) Folder of the patch record.
---@field ReleasePathRoot string (read-only) Root of the release folders (follows the patch check).
---@field ReleaseResourcePath string (read-only) Folder of the released resources.
---@field SpriteAtlasName string (read-only) Asset name of sprite atlases in bundles.
---@field StreamingAssetsPath string (read-only) The application's packed content folder.
---@field TMLY_MODE boolean (read-only) The alternative publishing mode switch.
---@field assetExtract boolean (read-only) The packed resources are extracted on first run.
AppConst = {}

---File name of the packed data file.
AppConst.FinalSingleFile = "data.kestrowin"

---File name of the packed data file's index.
AppConst.FinalSingleFileInfo = "fileInfo.kestrowininfo"

---File name of the digest of the packed data file's index.
AppConst.FinalSingleFileInfoMD5 = "fileInfoMD5.kestrowininfo"

---The stored bundle name of a folder name (its digest in MD5 mode).
---@param a1 string
---@return string
function AppConst.GetABName(a1) end

---File name of the script bundle.
AppConst.LuaBundleName = "lua.kbundle"

---Extension of script assets inside the script bundle.
AppConst.LuaExtName = ".bytes"

---File extension of asset bundles.
AppConst.ResExtName = ".kbundle"

---The running program.
---@class Application
---@field isFocused boolean (read-only) Whether the application has focus (behaviours hear changes in OnApplicationFocus).
Application = {}

---Ends the frame loop after the current frame; kwgame run exits with the code given (0 when none).
---@param a1 integer?
function Application.Quit(a1) end

---A loaded bundle file: named assets and scenes.
---@class AssetBundle
---@field isUnloaded boolean (read-only) The bundle has been released.
---@field name string (read-only) The bundle's name.
AssetBundle = {}

---The bundle holds an asset of exactly that name.
---@param a1 string
---@return boolean
function AssetBundle:Contains(a1) end

---The names of its assets.
---@return string[]
function AssetBundle:GetAllAssetNames() end

---The names of its scenes.
---@return string[]
function AssetBundle:GetAllScenePaths() end

---The asset of that name and type (default any) at once, or nil.
---@param a1 string
---@param a2 integer?
---@return Object
function AssetBundle:LoadAsset(a1, a2) end

---The load of one asset.
---@class AssetBundleLoadAssetOperation: AssetBundleLoadOperation
AssetBundleLoadAssetOperation = {}

---The loaded asset, nil until done or when none loaded; with a type, nil unless it is one.
---@param a1 integer?
---@return Object
function AssetBundleLoadAssetOperation:GetAsset(a1) end

---An asset loaded from its bundle once the bundle is in.
---@class AssetBundleLoadAssetOperationFull: AssetBundleLoadAssetOperation
AssetBundleLoadAssetOperationFull = {}

---An asset the editor hands over at once.
---@class AssetBundleLoadAssetOperationSimulation: AssetBundleLoadAssetOperation
AssetBundleLoadAssetOperationSimulation = {}

---The load of an asset with its sub-assets.
---@class AssetBundleLoadAssetOperationSubAssets: AssetBundleLoadOperation
AssetBundleLoadAssetOperationSubAssets = {}

---The asset and its sub-assets of the type (an array), or nil until done or when failed.
---@return Object[]?
function AssetBundleLoadAssetOperationSubAssets:GetAsset() end

---Sub-assets loaded from their bundle once it is in.
---@class AssetBundleLoadAssetOperationSubAssetsFull: AssetBundleLoadAssetOperationSubAssets
AssetBundleLoadAssetOperationSubAssetsFull = {}

---Sub-assets the editor hands over at once.
---@class AssetBundleLoadAssetOperationSubAssetsSimulation: AssetBundleLoadAssetOperationSubAssets
AssetBundleLoadAssetOperationSubAssetsSimulation = {}

---A scene loaded from its bundle once the bundle is in.
---@class AssetBundleLoadLevelOperation: AssetBundleLoadOperation
---@field Request SceneLoadOperation (read-only) The scene load once started, else nil.
AssetBundleLoadLevelOperation = {}

---A scene the editor loads.
---@class AssetBundleLoadLevelSimulationOperation: AssetBundleLoadOperation
AssetBundleLoadLevelSimulationOperation = {}

---Loads the manifest of the manifest bundle and installs it.
---@class AssetBundleLoadManifestOperation: AssetBundleLoadAssetOperationFull
AssetBundleLoadManifestOperation = {}

---A load that takes frames; a coroutine can Yield(op) on it, or poll IsDone.
---@class AssetBundleLoadOperation
---@field Current nil (read-only) As an enumerator: always nil.
---@field error string (read-only) Why the load failed; empty while it runs and once it succeeded.
---@field progress number (read-only) How far the load has come, from 0 to 1.
AssetBundleLoadOperation = {}

---The result is ready, or the load has failed.
---@return boolean
function AssetBundleLoadOperation:IsDone() end

---As an enumerator: true while the operation is still running.
---@return boolean
function AssetBundleLoadOperation:MoveNext() end

---As an enumerator: does nothing.
function AssetBundleLoadOperation:Reset() end

---What the manager calls once a frame; true while the operation still needs it.
---@return boolean
function AssetBundleLoadOperation:Update() end

---How much the bundle manager logs.
---@enum AssetBundleLogMode
AssetBundleLogMode = {
    All = 0,
    JustErrors = 1,
}

---Loads asset bundles and their assets asynchronously; bundle names are the stored names the manifest lists. A failed load raises GameEvent.ASSET_LOAD_FAILED.
---@class AssetBundleManager: Component
---@field ActiveVariants string[] Variant names, kept for scripts; bundles are found without them.
---@field AssetBundleManifestObject AssetBundleManifest The manifest in force (nil when none); setting it installs a manifest as the manifest load does.
---@field logMode integer How much the manager logs (AssetBundleLogMode).
---@field overrideBaseDownloadingURL DownloadingURLSubscribers Subscribe with :Add(fn) and unsubscribe with :Remove(id).
AssetBundleManager = {}

---Calls action() on the next frame.
---@param a1 fun()
function AssetBundleManager.AsyncCallBack(a1) end

---The record of a bundle that is loaded with all its dependencies, else nil; and the download error of the bundle or a dependency, else nil. The name as stored (not lower-cased).
---@param a1 string
---@return LoadedAssetBundle
---@return string?
function AssetBundleManager.GetLoadedAssetBundle(a1) end

---Loads the manifest bundle (default "AssetBundleManifest") and returns the operation that installs its manifest; nil while the editor simulates assets.
---@param a1 string?
---@return AssetBundleLoadManifestOperation
function AssetBundleManager.Initialize(a1) end

---The bundle is loaded (its dependencies may not be).
---@param a1 string
---@return boolean
function AssetBundleManager.IsAssetBundleDownloaded(a1) end

---Starts loading an asset of the type (default any) and returns the operation; nil while the editor simulates and finds no such asset.
---@param a1 string
---@param a2 string
---@param a3 integer?
---@return AssetBundleLoadAssetOperation
function AssetBundleManager.LoadAssetAsync(a1, a2, a3) end

---Starts loading a bundle and its dependencies, one reference each; the name as stored.
---@param a1 string
function AssetBundleManager.LoadAssetBundle(a1) end

---Loads any asset of a bundle and calls action(asset); when the load fails, calls failed(folder, error) instead if given.
---@param a1 string
---@param a2 string
---@param a3 fun(a1: Object)
---@param a4 function?
function AssetBundleManager.LoadAsyncPrefab(a1, a2, a3, a4) end

---Loads the sprites of an asset and calls action(sprite) with the last one named spriteName (nil when none is); when the load fails, failed(folder, error) is called first if given.
---@param a1 string
---@param a2 string
---@param a3 string
---@param a4 fun(a1: Object)
---@param a5 function?
function AssetBundleManager.LoadAsyncSprite(a1, a2, a3, a4, a5) end

---Starts loading a scene of a bundle, beside the open scenes when isAdditive is true, replacing them otherwise; returns the operation.
---@param a1 string
---@param a2 string
---@param a3 boolean?
---@return AssetBundleLoadOperation
function AssetBundleManager.LoadLevelAsync(a1, a2, a3) end

---Loads a template without a callback; its references stay until UnloadAssetBundle.
---@param a1 string
---@param a2 string
function AssetBundleManager.LoadPrefab(a1, a2) end

---Starts loading an asset with its sub-assets of the type (default any) and returns the operation; nil while the editor simulates.
---@param a1 string
---@param a2 string
---@param a3 integer?
---@return AssetBundleLoadAssetOperationSubAssets
function AssetBundleManager.LoadSubAssetAsync(a1, a2, a3) end

---The bundle name lower-cased (variants are not consulted).
---@param a1 string
---@return string
function AssetBundleManager.RemapVariantName(a1) end

---Reads the built-in text resource "AssetBundleServerURL" and passes it to SetSourceAssetBundleURL; logs an error when it is missing or empty.
function AssetBundleManager.SetDevelopmentAssetBundleServer() end

---Forms the URL of a bundle server from a folder; bundles are still found in the build folder and the app.
---@param a1 string
function AssetBundleManager.SetSourceAssetBundleURL(a1) end

---Releases one reference of that bundle only, the name as stored.
---@param a1 string
function AssetBundleManager.Unload(a1) end

---Releases one reference of the bundle and of each of its dependencies; each is unloaded at zero.
---@param a1 string
function AssetBundleManager.UnloadAssetBundle(a1) end

---The dependencies of every bundle of a build, from the manifest bundle.
---@class AssetBundleManifest: Resource
AssetBundleManifest = {}

---Every bundle the manifest lists.
---@return string[]
function AssetBundleManifest:GetAllAssetBundles() end

---Direct and indirect dependencies of a bundle, each once.
---@param a1 string
---@return string[]
function AssetBundleManifest:GetAllDependencies(a1) end

---The bundles a bundle names itself, in order.
---@param a1 string
---@return string[]
function AssetBundleManifest:GetDirectDependencies(a1) end

---What GameEvent.ASSET_LOAD_FAILED carries.
---@class AssetLoadFailure
---@field assetBundleName string (read-only) The stored bundle name the load was asked with, lower-cased.
---@field assetName string (read-only) The asset, sprite sheet or scene asked for.
---@field error string (read-only) Why it failed.
---@field folder string (read-only) The bundle folder as the game project names it (the stored name when unknown).
AssetLoadFailure = {}

---What an asset load asks for; Object takes any asset.
---@enum AssetType
AssetType = {
    AnimationClip = 11,
    AudioClip = 10,
    Font = 8,
    Manifest = 5,
    Material = 7,
    Mesh = 9,
    Object = 0,
    Shader = 6,
    Sprite = 3,
    Template = 4,
    Text = 1,
    Texture = 2,
}

---Work that completes on a later frame; a coroutine can Yield(op) on it.
---@class AsyncOperation
---@field isDone boolean (read-only) The operation has completed.
---@field progress number (read-only) Progress from 0 to 1.
AsyncOperation = {}

---The mix: the master volume and the volume groups.
---@class Audio
---@field masterVolume number Scales every sound (0 to 1).
---@field output string (read-only) Where the mix goes: "null", "device" or "file".
Audio = {}

---Moves a group's volume to the target over seconds of game time.
---@param a1 string
---@param a2 number
---@param a3 number
function Audio.FadeGroup(a1, a2, a3) end

---A group's volume (1 for a group never set).
---@param a1 string
---@return number
function Audio.GetGroupVolume(a1) end

---Sets a group's volume (0 to 1) at once.
---@param a1 string
---@param a2 number
function Audio.SetGroupVolume(a1, a2) end

---A sound: decoded, or streamed from its bundle while it plays (long clips).
---@class AudioClip: Resource
---@field channels integer (read-only) 1 (mono) or 2 (stereo).
---@field frequency integer (read-only) Frames per second.
---@field isStreamed boolean (read-only) Decoded a piece at a time while it plays, not held in memory.
---@field length number (read-only) Its length in seconds.
---@field samples number (read-only) Its length in frames (one sample per channel).
AudioClip = {}

---A clip of PCM samples (interleaved, -1 to 1) with 1 or 2 channels; raises an error for a bad one.
---@param a1 string
---@param a2 integer
---@param a3 integer
---@param a4 number[]
---@return AudioClip
function AudioClip.Create(a1, a2, a3, a4) end

---Hears the spatial sources from its object (the camera's); the last enabled one hears.
---@class AudioListener: Component
AudioListener = {}

---Plays clips at its object, in a volume group.
---@class AudioSource: Component
---@field clip AudioClip The clip it plays (nil: none).
---@field followTimeScale boolean The pitch follows Time.timeScale.
---@field group string Its volume group: "music", "effects" (the default), "voice" or one of the game's own.
---@field isPaused boolean (read-only) Paused while playing.
---@field isPlaying boolean (read-only) Playing or waiting for its delay, not paused.
---@field loop boolean Starts over at the end, without a gap.
---@field maxDistance number Beyond it a spatial source grows no quieter (logarithmic) or is silent (linear).
---@field minDistance number Within it a spatial source is at full volume.
---@field mute boolean Plays on, silent.
---@field pitch number 1 plays at the clip's own rate, 2 an octave up (0 to 16).
---@field playOnAwake boolean Plays its clip each time it is enabled.
---@field rolloffMode integer 0 logarithmic, 1 linear.
---@field spatialBlend number 0 heard alike in both ears at any distance, 1 placed at the object.
---@field time number (read-only) Seconds into the clip it plays.
---@field volume number 0 to 1.
AudioSource = {}

---Fades to silence over seconds, then stops.
---@param a1 number
function AudioSource:FadeOut(a1) end

---Moves volume to the target over seconds of game time.
---@param a1 number
---@param a2 number
function AudioSource:FadeTo(a1, a2) end

---Holds its place in the clip.
function AudioSource:Pause() end

---Plays its clip from the start, again if it was playing.
function AudioSource:Play() end

---Plays its clip after delay seconds of game time.
---@param a1 number
function AudioSource:PlayDelayed(a1) end

---Plays a clip once beside what it plays, at its volume times volumeScale (default 1).
---@param a1 AudioClip
---@overload fun(self: AudioSource, a1: AudioClip, a2: number)
function AudioSource:PlayOneShot(a1) end

---Stops its clip (one-shots play on).
function AudioSource:Stop() end

---Goes on from where it paused.
function AudioSource:UnPause() end

---What every UI event carries.
---@class BaseEventData
---@field selectedObject SceneObject? (read-only) The event system's selected object.
---@field used boolean (read-only) Whether a handler used it.
BaseEventData = {}

---Marks it used.
function BaseEventData:Use() end

---@class BoxCollider: Collider
---@field size Vector3 Box size.
BoxCollider = {}

---Raises onClick when clicked or submitted.
---@class Button: Selectable
---@field onClick ButtonClickedEvent (read-only) The click event.
Button = {}

---Raises onClick if interactable and active; returns whether it did.
---@return boolean
---@overload fun(self: Button): boolean
function Button:Click() end

---A button's click event.
---@class ButtonClickedEvent
ButtonClickedEvent = {}

---Adds a function; returns its id for RemoveListener.
---@param a1 fun()
---@return number
function ButtonClickedEvent:AddListener(a1) end

---Calls the functions.
function ButtonClickedEvent:Invoke() end

---Removes every function.
function ButtonClickedEvent:RemoveAllListeners() end

---Removes the function with that id; returns whether there was one.
---@param a1 number
---@return boolean
function ButtonClickedEvent:RemoveListener(a1) end

---The framework's byte buffer for messages: big-endian writes and reads.
---@class ByteBuffer
ByteBuffer = {}

---Releases the buffer.
function ByteBuffer:Close() end

---Completes pending writes.
function ByteBuffer:Flush() end

---An empty buffer to write, or one to read holding the bytes given.
---@param a1 string?
---@return ByteBuffer
function ByteBuffer.New(a1) end

---Reads one byte.
---@return integer
function ByteBuffer:ReadByte() end

---Reads a 4-byte length and that many bytes.
---@return string
function ByteBuffer:ReadBytes() end

---Reads an 8-byte double.
---@return number
function ByteBuffer:ReadDouble() end

---Reads a 4-byte float.
---@return number
function ByteBuffer:ReadFloat() end

---Reads a signed 32-bit value.
---@return integer
function ByteBuffer:ReadInt() end

---Reads a signed 64-bit value (boxed beyond 2^53).
---@return integer
function ByteBuffer:ReadLong() end

---Reads a signed 16-bit value.
---@return integer
function ByteBuffer:ReadShort() end

---Reads a 2-byte length and that many bytes of text.
---@return string
function ByteBuffer:ReadString() end

---Every byte written, as a byte string.
---@return string
function ByteBuffer:ToBytes() end

---Writes one byte (wraps to 8 bits).
---@param a1 integer
function ByteBuffer:WriteByte(a1) end

---Writes a 4-byte length and the bytes.
---@param a1 string
function ByteBuffer:WriteBytes(a1) end

---Writes an 8-byte double.
---@param a1 number
function ByteBuffer:WriteDouble(a1) end

---Writes a 4-byte float.
---@param a1 number
function ByteBuffer:WriteFloat(a1) end

---Writes 4 bytes (wraps to 32 bits).
---@param a1 integer
function ByteBuffer:WriteInt(a1) end

---Writes 8 bytes, a signed 64-bit value (a number or an int64 box).
---@param a1 integer
function ByteBuffer:WriteLong(a1) end

---Writes 2 bytes (wraps to 16 bits).
---@param a1 integer
function ByteBuffer:WriteShort(a1) end

---Writes a 2-byte length and the UTF-8 bytes.
---@param a1 string
function ByteBuffer:WriteString(a1) end

---Draws the renderers of its culling mask into its viewport.
---@class Camera: Component
---@field aspect number (read-only) Width over height of the viewport.
---@field backgroundColor Color The clear colour.
---@field clearFlags integer 1 skybox, 2 solid colour, 3 depth only, 4 nothing.
---@field cullingMask integer Bit per layer drawn.
---@field depth number Cameras of lower depth draw first.
---@field farClipPlane number Distance of the far plane.
---@field fieldOfView number Vertical field of view in degrees.
---@field nearClipPlane number Distance of the near plane.
---@field orthographic boolean Orthographic instead of perspective.
---@field orthographicSize number Half the orthographic view's height.
---@field targetTexture RenderTexture The render texture drawn into (nil: the screen).
Camera = {}

---Draws the camera now.
function Camera:Render() end

---The viewport rectangle in fractions of the target: x, y, width, height.
---@param a1 number
---@param a2 number
---@param a3 number
---@param a4 number
function Camera:SetViewport(a1, a2, a3, a4) end

---A world point in the target's pixels (z: the view depth).
---@param a1 Vector3
---@return Vector3
function Camera:WorldToScreenPoint(a1) end

---The root of a UI.
---@class Canvas: Component
---@field renderMode integer 0 screen overlay, 1 screen camera, 2 world.
---@field scaleFactor number UI units to pixels.
---@field sortingOrder integer Canvases with a higher order draw over lower ones.
Canvas = {}

---Runs the canvas update (layout, meshes) now.
function Canvas.ForceUpdateCanvases() end

---How a root canvas scales its UI units to the screen.
---@class CanvasScaler: Component
---@field matchWidthOrHeight number 0 fits the reference width, 1 the reference height, between blends them.
---@field referenceResolution Vector2 The screen size the UI was laid out for.
---@field scaleFactor number UI units to pixels in constant pixel size mode.
---@field uiScaleMode integer CONSTANT_PIXEL_SIZE (0: scaleFactor) or SCALE_WITH_SCREEN_SIZE (1: from the reference resolution).
CanvasScaler = {}

---uiScaleMode: scaleFactor as set.
CanvasScaler.CONSTANT_PIXEL_SIZE = 0

---uiScaleMode: from the reference resolution.
CanvasScaler.SCALE_WITH_SCREEN_SIZE = 1

---The factor for a screen of that size (a Vector2 of pixels).
---@param a1 Vector2
---@return number
function CanvasScaler:ScaleFor(a1) end

---@class CapsuleCollider: Collider
---@field direction integer Capsule axis: 0 x, 1 y, 2 z.
---@field height number Capsule height, caps included.
---@field radius number Radius.
CapsuleCollider = {}

---A character drawn as one skinned mesh: the body and the parts in its slots, merged on Combine.
---@class CharacterBase: Component
---@field boneRoot Transform? Root of the character's skeleton; set before Init.
---@field rootSMR SkinnedMeshRenderer? The renderer that draws the merged mesh; before Init it holds the body.
CharacterBase = {}

---Puts the part object into slot index (0-based), copying its extra bones and effect markers; does not merge.
---@param a1 integer
---@param a2 SceneObject?
function CharacterBase:AddObj(a1, a2) end

---Merges the body and every occupied slot into the drawn mesh.
function CharacterBase:Combine() end

---Builds the bone table, the body record and partLen empty slots.
---@param a1 integer
function CharacterBase:Init(a1) end

---Empties slot index and removes its bone and effect copies; does not merge.
---@param a1 integer
function CharacterBase:RemoveObj(a1) end

---Shows or hides every effect copy of every slot.
---@param a1 boolean
function CharacterBase:SetVisiblePartEffect(a1) end

---Starts the spring bones' wind (world units per step).
---@param a1 Vector3
function CharacterBase:StartWind(a1) end

---Stops the wind.
function CharacterBase:StopWind() end

---A trigger volume or collider of the collision world.
---@class Collider: Component
---@field center Vector3 Centre in the object's space.
---@field hasBody boolean (read-only) A body of the collision world stands for it.
---@field isTrigger boolean Reports enter and exit instead of colliding.
Collider = {}

---A value type: a plain table {r, g, b, a} (0 to 1) sharing this metatable; Color(r, g, b, a) makes one.
---@class Color
---@operator add(Color): Color
---@operator div(number): Color
---@operator mul(Color|number): Color
---@operator sub(Color): Color
Color = {}

---A copy.
---@param a1 Color
---@return Color
function Color.Clone(a1) end

---a + (b - a) * t, t clamped to 0..1.
---@param a1 Color
---@param a2 Color
---@param a3 number
---@return Color
function Color.Lerp(a1, a2, a3) end

---A colour (missing r, g, b 0 and a 1); also Color(r, g, b, a).
---@param a1 number?
---@param a2 number?
---@param a3 number?
---@param a4 number?
---@return Color
function Color.New(a1, a2, a3, a4) end

---Sets the members in place (a defaults to 1); returns it.
---@param a1 Color
---@param a2 number
---@param a3 number
---@param a4 number
---@param a5 number?
---@return Color
function Color.Set(a1, a2, a3, a4, a5) end

---A new colour on each read.
---@type Color
Color.black = nil

---A new colour on each read.
---@type Color
Color.blue = nil

---A new colour on each read.
---@type Color
Color.clear = nil

---A new colour on each read.
---@type Color
Color.cyan = nil

---A new colour on each read.
---@type Color
Color.gray = nil

---A new colour on each read.
---@type Color
Color.green = nil

---A new colour on each read.
---@type Color
Color.grey = nil

---A new colour on each read.
---@type Color
Color.magenta = nil

---A new colour on each read.
---@type Color
Color.red = nil

---A new colour on each read.
---@type Color
Color.white = nil

---A new colour on each read.
---@type Color
Color.yellow = nil

---Colour keys over 0 to 1; a field of this type reads back as a copy.
---@class ColorGradient
---@field length integer (read-only) The number of keys.
---@field mode integer GradientMode.
ColorGradient = {}

---The colour at time.
---@param a1 number
---@return Color
function ColorGradient:Evaluate(a1) end

---Key i (from 1): time, colour.
---@param a1 integer
---@return number
---@return Color
function ColorGradient:GetKey(a1) end

---A gradient with a key at each of times (any order) of the colour at the same place of colors; mode: GradientMode (Blend).
---@param a1 number[]?
---@param a2 Color[]?
---@param a3 integer?
---@return ColorGradient
function ColorGradient.New(a1, a2, a3) end

---Behaviour attached to a scene object; a component's declared fields are readable and writable by name.
---@class Component: Object
---@field [string] any Every field the component's type declares (text, value, interactable, ...), by name (docs/fields.md lists them): lists as arrays, records as tables of their members (a copy; members left out keep their defaults), enums by name or number, objects as scene objects (a component or transform stands for its object).
---@field enabled boolean The component takes part in the frame.
---@field gameObject SceneObject (read-only) The scene object.
---@field isActiveAndEnabled boolean (read-only) Enabled and its object active.
---@field name string (read-only) The object's name.
---@field transform Transform (read-only) The object's transform.
---@field typeName string (read-only) The component type's name.
Component = {}

---Every method the component's type declares for messages (SwitchImage, PlayTween, refresh, ...), called with its argument as text, as SendMessage calls it.
---@param a1 argument?
Component["(declared methods)"] = function(a1) end

---Another component of the same object by type name, or nil.
---@param a1 string
---@return Component?
function Component:GetComponent(a1) end

---A Catmull-Rom path through the children of its scene object.
---@class Curve: Component
---@field points Transform?[] (read-only) The point list: first child, every child, last child again.
---@field pointsLength integer Length of the point list when it was built (child count + 2).
---@field refreshPoints boolean Rebuild the point list at the next UpdatePoints even if the child count is the same.
Curve = {}

---Unit direction of travel at p, sampled sampleDist to either side.
---@param a1 number
---@param a2 number
---@param a3 boolean
---@return Vector3
function Curve:GetForwardNormal(a1, a2, a3) end

---Length of the polyline through the control points.
---@param a1 boolean
---@return number
function Curve:GetLength(a1) end

---World or local position of points[index] (0-based).
---@param a1 integer
---@param a2 boolean
---@return Vector3
function Curve:GetPointPosition(a1, a2) end

---The point at pos (0 to 1) in world space, or in the curve's local space when worldSpace is false.
---@param a1 number
---@return Vector3
---@overload fun(self: Curve, a1: number, a2: boolean): Vector3
function Curve:GetPosition(a1) end

---Rebuilds the point list from the children when needed.
function Curve:UpdatePoints() end

---Marks a control point of a curve.
---@class CurvePoint: Component
CurvePoint = {}

---What a keyed curve does before its first and after its last key.
---@enum CurveWrapMode
CurveWrapMode = {
    Clamp = 0,
    Loop = 1,
    PingPong = 2,
}

---The subscribers of overrideBaseDownloadingURL: kept, but bundles are found without asking them.
---@class DownloadingURLSubscribers
---@field count number (read-only) Subscribers, from every script state.
DownloadingURLSubscribers = {}

---Subscribes fn(bundleName) -> url; returns the id to remove it with.
---@param a1 function
---@return integer
function DownloadingURLSubscribers:Add(a1) end

---Unsubscribes the function Add returned the id of.
---@param a1 integer
function DownloadingURLSubscribers:Remove(a1) end

---The content cipher; one name per direction serves numbers, texts and byte strings.
---@class EncryptDecrypt
EncryptDecrypt = {}

---An instance (it has no state).
---@return EncryptDecrypt
function EncryptDecrypt.New() end

---Deciphers what encrypt made (the same operation).
---@param a1 integer
---@return integer
---@overload fun(a1: string): string
function EncryptDecrypt.decrypt(a1) end

---Enciphers a 32-bit integer, a text or a byte string.
---@param a1 integer
---@return integer
---@overload fun(a1: string): string
function EncryptDecrypt.encrypt(a1) end

---The client's event bus: integer ids, handlers in registration order, each owned by a listener value.
---@class EventDispatcher
EventDispatcher = {}

---Calls the handlers of eventId with data (nil, boolean, number, text or any value).
---@param a1 integer
---@param a2 any?
function EventDispatcher.DispatchEvent(a1, a2) end

---Adds handler under eventId without a listener of its own.
---@param a1 integer
---@param a2 function
function EventDispatcher.RegisterCommonEvent(a1, a2) end

---Adds handler under eventId, owned by listener (any value, usually a table).
---@param a1 integer
---@param a2 any
---@param a3 function
function EventDispatcher.RegisterEvent(a1, a2, a3) end

---Withdraws, under every id, the first registration these scripts made with RegisterCommonEvent.
function EventDispatcher.RemoveCommonEvent() end

---Withdraws, under every id, the first registration of listener.
---@param a1 any
function EventDispatcher.RemoveEvent(a1) end

---Turns input into UI events.
---@class EventSystem: Component
---@field current EventSystem? The event system processing input, or nil.
---@field currentSelectedGameObject SceneObject? (read-only) The selected object, or nil.
---@field pixelDragThreshold integer Pixels a press must move before it drags.
EventSystem = {}

---Whether the pointer (default: the mouse) is over a UI object.
---@param a1 integer?
---@return boolean
function EventSystem:IsPointerOverGameObject(a1) end

---Selects an object (nil: none).
---@param a1 SceneObject?
function EventSystem:SetSelectedGameObject(a1) end

---Moves its scene object along a curve with easing, look direction and roll.
---@class FollowCurve: Component
---@field curve Curve? The curve followed.
---@field curveConfigCount integer (read-only) Number of presets Play chooses from.
---@field lookAtDirection boolean Without a target, face along the path.
---@field lookAtTarget Transform? Transform the follower keeps facing, or nil.
---@field lookStrength number Fraction of the turn per second when turning softly.
---@field position number Current position along the path, 0 to 1.
---@field roll number Degrees about the forward axis held while following.
---@field softLook boolean Turn gradually instead of at once.
---@field time number Duration of the move in seconds.
FollowCurve = {}

---Takes preset index (0-based) and restarts at the path's beginning.
---@param a1 integer
function FollowCurve:Play(a1) end

---Places and turns the follower for t seconds since the start.
---@param a1 number
function FollowCurve:UpdateCurve(a1) end

---Turns the follower and applies its roll.
function FollowCurve:UpdateLook() end

---Places the follower at position on the curve.
function FollowCurve:UpdatePosition() end

---A TrueType or OpenType font.
---@class Font: Resource
---@field familyName string (read-only) The font's family name.
Font = {}

---The dressed game character: combine slots by part code, mounted pieces under fixed bones, toon shaders and frame events.
---@class GCharacter: CharacterBase
---@field backRoot Transform? Mount bone of the back piece.
---@field earRoot Transform? Mount bone of the ears.
---@field effects Transform?[] The character's own effect objects (ShowEffect, HideEffect).
---@field faceRoot Transform? Mount bone of the face.
---@field goCurBack SceneObject? The mounted back object, or nil.
---@field goCurFace SceneObject? The mounted face object, or nil.
---@field hairRoot Transform? Mount bone of the hair and of the head piece.
---@field handRoots Transform?[] Mount bones of hand items, by hand location (0-based).
---@field neckRoot Transform? Mount bone of a neck object.
GCharacter = {}

---AddPart(name, part, loc, go): a combine part or a mounted copy of go by part code; loc is the hand location (-1: at the character, no bone).
---@param a1 string
---@param a2 integer
---@param a3 integer
---@param a4 SceneObject?
function GCharacter:AddPart(a1, a2, a3, a4) end

---The mounted back object, or nil once gone.
---@return SceneObject?
function GCharacter:GetBack() end

---The mounted face object, or nil once gone.
---@return SceneObject?
function GCharacter:GetFace() end

---The hand item, or nil once gone.
---@return SceneObject?
function GCharacter:GetHand() end

---The pet, or nil once gone.
---@return SceneObject?
function GCharacter:GetPet() end

---Deactivates the character's own effects.
function GCharacter:HideEffect() end

---Init() makes 17 combine slots; Init(n) makes n.
---@overload fun(self: GCharacter, a1: integer)
function GCharacter:Init() end

---Hands str to the character's Lua table as onFrameEvent(self, str).
---@param a1 string
function GCharacter:OnFrameEvent(a1) end

---Takes the part of that code away (a combine slot or a mount).
---@param a1 integer
function GCharacter:RemovePart(a1) end

---Plain toon shaders on the merged body, hair, head piece and hand item.
function GCharacter:SetNormalShader() end

---Outlined toon shaders on the merged body, hair, head piece and hand item.
function GCharacter:SetOutLineShader() end

---Plain shaders on one renderer's own materials.
---@param a1 Renderer?
function GCharacter:SetRenderNormalShader(a1) end

---Outlined shaders on one renderer's own materials (not on "Alpha" ones).
---@param a1 Renderer?
function GCharacter:SetRenderOutLineShader(a1) end

---Shows or hides the character with its effect copies, effect and hand item.
---@param a1 boolean
function GCharacter:SetVisible(a1) end

---Activates the character's own effects.
function GCharacter:ShowEffect() end

---Part codes of GCharacter.AddPart; a code's combine slot is code - 10.
---@enum GCharacterPart
GCharacterPart = {
    BACK = 16,
    DRESS = 12,
    EAR = 18,
    EFFECT = 21,
    FACE = 10,
    FACE1 = 23,
    FACE2 = 24,
    FACE3 = 25,
    FACE4 = 26,
    FACE5 = 27,
    HAIR = 11,
    HAND = 20,
    HEAD = 17,
    LENGTH = 28,
    NECK = 19,
    PET = 22,
    SHOES = 15,
    SLEEVE = 13,
    SOCKS = 14,
}

---Turns the stage camera to fixed yaws or with the gyroscope.
---@class GStageCamera: Component
---@field centerRot number Centre yaw in degrees.
---@field isGyro boolean Follow the gyroscope.
---@field maxRot number Rightmost yaw in degrees.
---@field minRot number Leftmost yaw in degrees.
GStageCamera = {}

---Turn to centerRot.
function GStageCamera:LookCenter() end

---Turn to minRot.
function GStageCamera:LookLeft() end

---Turn to maxRot.
function GStageCamera:LookRight() end

---Turn to rot (not clamped until the gyroscope moves it).
---@param a1 number
function GStageCamera:SetRotation(a1) end

---Follow the gyroscope.
function GStageCamera:StartGyro() end

---Stop following the gyroscope.
function GStageCamera:StopGyro() end

---Ids of the events the client itself dispatches.
---@enum GameEvent
GameEvent = {
    ASSET_LOAD_FAILED = 6,
    LOADING_END = 5,
    LOADING_PROGRESS = 2,
    LOADING_START = 1,
    REBOOT_GAME = 0,
    UPDATE_MESSAGE = 3,
    UPDATE_PROGRESS = 4,
}

---Colours its graphic's mesh with a vertical gradient.
---@class Gradient: Component
---@field bottomColor Color Colour at the bottom.
---@field topColor Color Colour at the top.
Gradient = {}

---How a colour gradient goes from key to key.
---@enum GradientMode
GradientMode = {
    Blend = 0,
    Fixed = 1,
}

---Something the UI draws and the pointer can hit.
---@class Graphic: Component
---@field color Color Its colour.
---@field depth integer (read-only) Its place in the canvas's drawing order (-1: not drawn).
---@field raycastTarget boolean Whether the pointer hits it.
Graphic = {}

---Fades the drawn alpha to alpha over duration seconds.
---@param a1 number
---@param a2 number
---@param a3 boolean
function Graphic:CrossFadeAlpha(a1, a2, a3) end

---Fades the drawn colour over duration seconds.
---@param a1 Color
---@param a2 number
---@param a3 boolean
---@param a4 boolean
function Graphic:CrossFadeColor(a1, a2, a3, a4) end

---Rebuilds its mesh and layout in this frame's canvas update.
function Graphic:SetAllDirty() end

---Rebuilds its mesh in this frame's canvas update.
function Graphic:SetVerticesDirty() end

---The device's attitude sensor.
---@class Gyroscope
---@field attitude Quaternion (read-only) The device's rotation.
---@field enabled boolean Whether it reports.
---@field rotationRate Vector3 (read-only) Radians per second about each axis.
Gyroscope = {}

---Turns a humanoid character's head towards another character's look-at point.
---@class IKLookAt: Component
---@field beLookObj Transform? The point of this character that others look at.
---@field ikActive boolean Looking at lookObj.
---@field lookObj Transform? The transform looked at, or nil.
IKLookAt = {}

---Stops looking; the head weight goes to 0 at the next IK pass.
function IKLookAt:CleanLookAt() end

---Looks at the other character's beLookObj (nothing changes when it has none).
---@param a1 IKLookAt?
function IKLookAt:SetLookAt(a1) end

---A sprite drawn simple, sliced or filled.
---@class Image: Graphic
---@field border Vector4 Sliced borders in sprite pixels: left, bottom, right, top.
---@field fillAmount number How much is filled, 0 to 1.
---@field fillClockwise boolean Radial fills sweep clockwise.
---@field fillMethod integer 0 horizontal, 1 vertical, 2 radial 90, 3 radial 180, 4 radial 360.
---@field fillOrigin integer Where the fill starts (see the fill method).
---@field sprite Sprite The sprite shown (nil: plain colour).
---@field type integer 0 simple, 1 sliced, 3 filled.
Image = {}

---The input service: pointer, touches, axes, buttons and gyroscope, as of this frame.
---@class Input
---@field gyro Gyroscope (read-only) The gyroscope.
---@field mousePosition Vector3 (read-only) The pointer in pixels from the bottom-left corner.
---@field mousePresent boolean (read-only) Whether a mouse has reported anything.
---@field mouseScrollDelta Vector2 (read-only) Wheel steps of this frame; positive y scrolls up.
---@field touchCount integer (read-only) Fingers on the screen.
Input = {}

---The named axis in [-1, 1] (0 if never fed).
---@param a1 string
---@return number
function Input.GetAxis(a1) end

---The named axis as -1, 0 or 1.
---@param a1 string
---@return number
function Input.GetAxisRaw(a1) end

---Whether the named button is held.
---@param a1 string
---@return boolean
function Input.GetButton(a1) end

---Whether the named button went down in this frame.
---@param a1 string
---@return boolean
function Input.GetButtonDown(a1) end

---Whether the named button went up in this frame.
---@param a1 string
---@return boolean
function Input.GetButtonUp(a1) end

---Whether the button (0 left, 1 right, 2 middle) is held.
---@param a1 integer
---@return boolean
function Input.GetMouseButton(a1) end

---Whether the button went down in this frame.
---@param a1 integer
---@return boolean
function Input.GetMouseButtonDown(a1) end

---Whether the button went up in this frame.
---@param a1 integer
---@return boolean
function Input.GetMouseButtonUp(a1) end

---The touch at index (0-based), or nil.
---@param a1 integer
---@return Touch?
function Input.GetTouch(a1) end

---Flashes the character's rim colour and width (hit flash).
---@class KWColorFlash: Component
KWColorFlash = {}

---Queues one flash, unless maxCycle flashes are pending.
function KWColorFlash:addFlash() end

---The flash's rim colour from now on.
---@param a1 Color
function KWColorFlash:setFlashColor(a1) end

---An invisible area the pointer can hit.
---@class KWEmpty4Raycast: Graphic
KWEmpty4Raycast = {}

---The rig that follows its target through named presets and shakes.
---@class KWGameCamera: Component
---@field editIndex integer The preset to apply from the next frame (0-based).
---@field presetCount integer (read-only) Number of presets.
---@field refresh boolean Apply editIndex again on the next frame.
---@field startFollow boolean When false the rig does nothing.
---@field target Transform? What the rig follows.
KWGameCamera = {}

---Jumps to the current offset and angles and ends the blur.
function KWGameCamera:Complete() end

---Shake along local X and Y.
KWGameCamera.DIR_ALL = 0

---Shake along local X.
KWGameCamera.DIR_HORIZON = 1

---Shake along local Y.
KWGameCamera.DIR_VERTICAL = 2

---The index of the preset of that name, or -1 with a warning.
---@param a1 string
---@return integer
function KWGameCamera:FindPreset(a1) end

---Motion blur towards blurValue for time seconds.
---@param a1 number
---@param a2 number
function KWGameCamera:SetBlur(a1, a2) end

---New angles in degrees; turns there.
---@param a1 Vector3
function KWGameCamera:SetEuler(a1) end

---Glides to preset idx (0-based); ignored outside the list.
---@param a1 integer
function KWGameCamera:SetIndex(a1) end

---New offset from the target; glides there.
---@param a1 Vector3
function KWGameCamera:SetOffset(a1) end

---Shakes for time seconds by up to intensity, vertically or along dir.
---@param a1 number
---@param a2 number
---@overload fun(self: KWGameCamera, a1: number, a2: number, a3: integer)
function KWGameCamera:SetShake(a1, a2) end

---New per-frame blend factor.
---@param a1 number
function KWGameCamera:SetT(a1) end

---Finds, locates and clicks UI elements for the tutorial.
---@class KWGuideHelper: Component
---@field guideRoot Transform? Where names are looked up first.
---@field uiCamera SceneObject? The object of the camera that shows the UI.
KWGuideHelper = {}

---The element under the guide root, else anywhere active; or nil.
---@param a1 string
---@return Transform?
function KWGuideHelper:findUi(a1) end

---Where the element shows, in the local space of trans (a transform or UI rectangle): projected to the screen with camera (default uiCamera), then into trans with uiCamera; (0, 0) if not found.
---@param a1 string
---@param a2 Transform?
---@return Vector2
---@overload fun(self: KWGuideHelper, a1: string, a2: UIRect?): Vector2
---@overload fun(self: KWGuideHelper, a1: string, a2: Transform?, a3: Camera?): Vector2
---@overload fun(self: KWGuideHelper, a1: string, a2: UIRect?, a3: Camera?): Vector2
function KWGuideHelper:getUiPosition(a1, a2) end

---Clicks the element's button, toggle or listener as a player would.
---@param a1 string
function KWGuideHelper:tryClick(a1) end

---Presses the element's listener, releasing it a frame later.
---@param a1 string
function KWGuideHelper:tryDown(a1) end

---Whether the guide root has a descendant at that path.
---@param a1 string
---@return boolean
function KWGuideHelper:uiExists(a1) end

---Texts to and from the app's native side.
---@class KWNativeBridge: Component
KWNativeBridge = {}

---Whether Init reached the native side.
---@return boolean
function KWNativeBridge.Connected() end

---Connects to the native side; onResult(text) receives its texts.
---@param a1 function
function KWNativeBridge.Init(a1) end

---Name of the scene object that receives the native side's texts.
KWNativeBridge.NAME = "NativeBridge"

---Hands a text from the native side to the receiver.
---@param a1 string
function KWNativeBridge:OnResult(a1) end

---Accepted from the host API and dropped.
---@param a1 string
function KWNativeBridge.SendToGame(a1) end

---Sends one text to the native side.
---@param a1 string
function KWNativeBridge.SendToSdk(a1) end

---Accepted from the host API and dropped.
---@param a1 fun(a1: string)
function KWNativeBridge.SetGameCallback(a1) end

---A scroll view that shows a list of any length with a fixed pool of items.
---@class KWScrollRect: Component
---@field DebugMode boolean A flag scripts may use; nothing depends on it.
---@field centerOnChild boolean Snap the item nearest the centre to the centre.
---@field changeCallback boolean function(item, index): fill the item for the 1-based data index (reads: whether set).
---@field content UIRect? The moving content rectangle.
---@field createCallback boolean function(item, slot): called once per pool item at set-up (reads: whether set).
---@field curTopIndex integer (read-only) First data index (0-based) of the bound window.
---@field decelerationRate number Fraction of the velocity left after a second of free motion.
---@field elasticity number Smooth time in seconds of the pull back to an edge or the centre.
---@field horizontal boolean Scrolls along x.
---@field horizontalNormalizedPosition number Scroll position along x, 0 to 1.
---@field inertia boolean Whether the content keeps moving after a drag.
---@field isInit boolean (read-only) Whether the pool has been set up.
---@field itemCount integer (read-only) Size of the item pool.
---@field itemNumber integer Items per line across the scroll axis.
---@field itemSpace Vector2 Gap between neighbouring items in x and y.
---@field itemTemplate SceneObject? The item the pool clones.
---@field movementType integer A MovementType: 0 unrestricted, 1 elastic, 2 clamped.
---@field normalizedPosition Vector2 Scroll position, 0 to 1 on each axis.
---@field onCenter boolean function(index): told the 1-based index under the centre when it changes (reads: whether set).
---@field onValueChanged ScrollRectEvent (read-only) The value-changed event.
---@field padding Vector2 Inner margin of the content.
---@field scrollSensitivity number Multiplier of wheel steps.
---@field totalCount integer Number of data items.
---@field velocity Vector2 Content velocity in units per second.
---@field vertical boolean Scrolls along y.
---@field verticalNormalizedPosition number Scroll position along y, 0 to 1.
---@field viewport UIRect? The visible window (writing it asks for a layout rebuild).
KWScrollRect = {}

---Whether it is active and has content.
---@return boolean
function KWScrollRect:IsActive() end

---Glides to the next item; returns its 1-based index.
---@return integer
function KWScrollRect:Next() end

---Glides to the previous item; returns its 1-based index.
---@return integer
function KWScrollRect:Previous() end

---Binds every item again; with topIdx, first moves the window to start there.
---@param a1 integer?
function KWScrollRect:RefreshList(a1) end

---Same as writing horizontalNormalizedPosition.
---@param a1 number
function KWScrollRect:SetHorizontalNormalizedPosition(a1) end

---Same as writing verticalNormalizedPosition.
---@param a1 number
function KWScrollRect:SetVerticalNormalizedPosition(a1) end

---Sets the velocity to zero.
function KWScrollRect:StopMovement() end

---Recycles lines for the content's position (the value-changed listener).
---@param a1 Vector2?
function KWScrollRect:handleScrollRectValueChange(a1) end

---Keeps a blob shadow under a character, smaller as it rises.
---@class KWShadow: Component
KWShadow = {}

---Makes go the character's shadow, scl its width on the ground.
---@param a1 SceneObject?
---@param a2 number
function KWShadow:SetShadow(a1, a2) end

---An on/off control that may belong to a radio group.
---@class KWToggle: Selectable
---@field graphic SceneObject? The object whose graphics show the on state.
---@field group KWToggleGroup? Its group, or nil.
---@field isOn boolean The state (writing it raises onValueChanged).
---@field onValueChanged ToggleEvent (read-only) The value-changed event.
---@field toggleTransition integer A ToggleTransition: 0 none (at once), 1 fade over 0.1 s.
KWToggle = {}

---Sets the state; sendCallback (default true) raises onValueChanged.
---@param a1 boolean
---@param a2 boolean?
function KWToggle:Set(a1, a2) end

---Moves it to newGroup; setMemberValue records the new group.
---@param a1 KWToggleGroup?
---@param a2 boolean
function KWToggle:SetToggleGroup(a1, a2) end

---A group of KWToggles of which at most one is on.
---@class KWToggleGroup: Component
---@field allowSwitchOff boolean Whether a click may switch the on toggle off.
KWToggleGroup = {}

---The toggles that are on, in registration order.
---@return KWToggle?[]
function KWToggleGroup:ActiveToggles() end

---Whether a toggle is on.
---@return boolean
function KWToggleGroup:AnyTogglesOn() end

---Switches the others off; an error for a toggle not in the group.
---@param a1 KWToggle?
function KWToggleGroup:NotifyToggleOn(a1) end

---Adds a toggle (once).
---@param a1 KWToggle?
function KWToggleGroup:RegisterToggle(a1) end

---Switches every toggle off.
function KWToggleGroup:SetAllTogglesOff() end

---Removes a toggle.
---@param a1 KWToggle?
function KWToggleGroup:UnregisterToggle(a1) end

---Calls script functions when colliders enter or leave its trigger.
---@class KWTriggerCallback: Component
KWTriggerCallback = {}

---The function called with the entering collider (nil: none).
---@param a1 fun(a1: Component?)
function KWTriggerCallback:SetOnEnter(a1) end

---The function called with the leaving collider (nil: none).
---@param a1 fun(a1: Component?)
function KWTriggerCallback:SetOnExit(a1) end

---Queued moves and turns of one actor, each channel in order.
---@class KWTweenDirector: Component
---@field m_actor SceneObject? The object moved (nil: the director's own, taken by Init).
KWTweenDirector = {}

---Queues a move to a local position; callback may be nil; method defaults to linear.
---@param a1 Vector3
---@param a2 number
---@param a3 number
---@param a4 fun()
---@param a5 integer?
function KWTweenDirector:AddNextPosition(a1, a2, a3, a4, a5) end

---Queues a turn to local Euler angles; callback may be nil; method defaults to linear.
---@param a1 Vector3
---@param a2 number
---@param a3 number
---@param a4 fun()
---@param a5 integer?
function KWTweenDirector:AddNextRotation(a1, a2, a3, a4, a5) end

---Drops the queued moves.
function KWTweenDirector:Clear() end

---Prepares the channels (optionally placing the actor at pos and rot first).
---@overload fun(self: KWTweenDirector, a1: Vector3, a2: Vector3)
function KWTweenDirector:Init() end

---Starts each idle channel's next move.
function KWTweenDirector:Play() end

---Channel of moves.
KWTweenDirector.TYPE_POSITION = 0

---Channel of turns.
KWTweenDirector.TYPE_ROTATION = 1

---A curve through keys (time, value, in and out tangents as slopes per unit of time), Hermite between keys; a field of this type reads back as a copy.
---@class KeyedCurve
---@field length integer (read-only) The number of keys.
---@field postWrapMode integer CurveWrapMode after the last key.
---@field preWrapMode integer CurveWrapMode before the first key.
KeyedCurve = {}

---Adds a key (tangents default to 0) and returns its index from 1, or 0 when a key sits at that time already.
---@param a1 number
---@param a2 number
---@param a3 number?
---@param a4 number?
---@return integer
function KeyedCurve:AddKey(a1, a2, a3, a4) end

---From (t0, v0) to (t1, v1) with flat ends.
---@param a1 number
---@param a2 number
---@param a3 number
---@param a4 number
---@return KeyedCurve
function KeyedCurve.EaseInOut(a1, a2, a3, a4) end

---The value at time, with the wrap modes outside the keys.
---@param a1 number
---@return number
function KeyedCurve:Evaluate(a1) end

---Key i (from 1): time, value, inTangent, outTangent.
---@param a1 integer
---@return number
---@return number
---@return number
---@return number
function KeyedCurve:GetKey(a1) end

---A straight line from (t0, v0) to (t1, v1).
---@param a1 number
---@param a2 number
---@param a3 number
---@param a4 number
---@return KeyedCurve
function KeyedCurve.Linear(a1, a2, a3, a4) end

---Replaces key i (from 1) with time, value, inTangent, outTangent; returns its new index, or 0 when another key sits at that time.
---@param a1 integer
---@param a2 number
---@param a3 number
---@param a4 number?
---@param a5 number?
---@return integer
function KeyedCurve:MoveKey(a1, a2, a3, a4, a5) end

---A curve through keys {time, value} or {time, value, inTangent, outTangent}, in any order (none: empty).
---@param a1 number[][]?
---@return KeyedCurve
function KeyedCurve.New(a1) end

---Removes key i (from 1).
---@param a1 integer
function KeyedCurve:RemoveKey(a1) end

---A directional light for the lit shaders.
---@class Light: Component
---@field color Color The light's colour.
---@field intensity number The light's strength.
Light = {}

---A bundle in the manager's tables, with its reference count.
---@class LoadedAssetBundle
---@field m_AssetBundle AssetBundle (read-only) The engine bundle; nil while it downloads.
---@field m_ReferencedCount integer (read-only) References held (read-only: loads and unloads change it).
---@field unload UnloadCallbacks (read-only) The functions called after the bundle is released.
LoadedAssetBundle = {}

---A component whose behaviour is a Lua table (Awake, Start, OnEnable, OnDisable, OnDestroy, Update, ...).
---@class LuaBehaviour: Component
---@field initialize boolean Forwarding of the per-frame functions on for every behaviour.
---@field luaTableObject table The Lua table the behaviour forwards to.
LuaBehaviour = {}

---Calls fn(go) on each click of the button on go.
---@param a1 SceneObject?
---@param a2 function
function LuaBehaviour:AddClick(a1, a2) end

---Calls the table's function func with the table (and t1); an error when it has none.
---@param a1 string
---@param a2 any?
function LuaBehaviour:CallSelfMethod(a1, a2) end

---Removes every click function.
function LuaBehaviour:ClearClick() end

---Calls the table's OnClick with the table only.
function LuaBehaviour:OnClick() end

---Calls the table's OnClick with the table and go.
---@param a1 SceneObject?
function LuaBehaviour:OnClickEvent(a1) end

---Binds the table, caches its per-frame functions and calls its Awake.
---@param a1 table
---@param a2 string?
function LuaBehaviour:OnInit(a1, a2) end

---Calls the cached OnOccurCollider with the table and the two transforms.
---@param a1 Transform?
---@param a2 Transform?
function LuaBehaviour:OnOccurCollider(a1, a2) end

---Removes the click function of go.
---@param a1 SceneObject?
function LuaBehaviour:RemoveClick(a1) end

---The bound table.
---@return table
function LuaBehaviour:getLuaScript() end

---Binds the table without calling Awake.
---@param a1 table
function LuaBehaviour:setLuaScript(a1) end

---Lookups on named children, click wiring, transform setters and logging.
---@class LuaHelper
LuaHelper = {}

---Each click of the button at the child path calls the function; no button is an error.
---@param a1 Transform?
---@param a2 string?
---@param a3 function
function LuaHelper.AddClick(a1, a2, a3) end

---The object's LuaBehaviour (added if missing), bound to the table.
---@param a1 SceneObject
---@param a2 table
---@return LuaBehaviour?
function LuaHelper.AddLuaScript(a1, a2) end

---The SimpleToggle at the child path, now calling the function with its new state on each change (replacing any earlier one); no toggle is an error.
---@param a1 Transform?
---@param a2 string?
---@param a3 function
---@return SimpleToggle?
function LuaHelper.AddToggleListener(a1, a2, a3) end

---The root component's asset bundle manager.
---@return AssetBundleManager?
function LuaHelper.GetAssetBundleManager() end

---The UI image at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return Image?
function LuaHelper.GetChildImage(a1, a2) end

---The KWScrollRect at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return KWScrollRect?
function LuaHelper.GetChildScrollRect(a1, a2) end

---The SpriteSwitcher at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return SpriteSwitcher?
function LuaHelper.GetChildSpriteSwitcher(a1, a2) end

---The text label at the child path (empty: the transform itself), or nil.
---@param a1 Transform?
---@param a2 string?
---@return TextLabel?
function LuaHelper.GetChildText(a1, a2) end

---The alpha tween at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return TweenAlpha?
function LuaHelper.GetChildTweenAlpha(a1, a2) end

---The TweenCurve at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return TweenCurve?
function LuaHelper.GetChildTweenCurve(a1, a2) end

---The TweenFillAmount at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return TweenFillAmount?
function LuaHelper.GetChildTweenFillAmount(a1, a2) end

---The TweenGroup at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return TweenGroup?
function LuaHelper.GetChildTweenGroup(a1, a2) end

---The TweenNumber at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return TweenNumber?
function LuaHelper.GetChildTweenNumber(a1, a2) end

---The position tween at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return TweenPosition?
function LuaHelper.GetChildTweenPosition(a1, a2) end

---The rotation tween at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return TweenRotation?
function LuaHelper.GetChildTweenRotation(a1, a2) end

---The scale tween at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return TweenScale?
function LuaHelper.GetChildTweenScale(a1, a2) end

---Any tween at the child path, or nil.
---@param a1 Transform?
---@param a2 string?
---@return UITweener?
function LuaHelper.GetChildUITweener(a1, a2) end

---The screen's height and the display resolution's height, in pixels.
---@return integer
---@return integer
function LuaHelper.GetScreenHeight() end

---The name of the client's component type of that full name ("KWFramework.KWScrollRect") or type name, or nil.
---@param a1 string
---@return string?
function LuaHelper.GetType(a1) end

---Writes an information line to the engine log.
---@param a1 string
function LuaHelper.Log(a1) end

---Writes an error to the engine log.
---@param a1 string
function LuaHelper.LogError(a1) end

---Writes a warning to the engine log.
---@param a1 string
function LuaHelper.LogWarning(a1) end

---Sets the world rotation from Euler angles in degrees.
---@param a1 Transform
---@param a2 number
---@param a3 number
---@param a4 number
function LuaHelper.SetEuler(a1, a2, a3, a4) end

---Sets the position relative to the parent.
---@param a1 Transform
---@param a2 number
---@param a3 number
---@param a4 number
function LuaHelper.SetLocalPosition(a1, a2, a3, a4) end

---Sets the local scale.
---@param a1 Transform
---@param a2 number
---@param a3 number
---@param a4 number
function LuaHelper.SetLocalScale(a1, a2, a3, a4) end

---Sets the world position.
---@param a1 Transform
---@param a2 number
---@param a3 number
---@param a4 number
function LuaHelper.SetPosition(a1, a2, a3, a4) end

---Sets the tiling of the material's "_MainTex" texture.
---@param a1 Material
---@param a2 number
---@param a3 number
function LuaHelper.SetTextureScale(a1, a2, a3) end

---Clicks the SimpleToggle at the child path; no toggle is an error.
---@param a1 Transform?
---@param a2 string?
function LuaHelper.TurnOnToggle(a1, a2) end

---A shader with property values by name.
---@class Material: Object
---@field name string (read-only) The material's name.
---@field renderQueue integer The queue it draws in (-1: the shader's).
---@field shader Shader The shader it draws with.
Material = {}

---A colour property ((0, 0, 0, 0) when never set).
---@param a1 string
---@return Color
function Material:GetColor(a1) end

---A float property (0 when never set).
---@param a1 string
---@return number
function Material:GetFloat(a1) end

---Whether the material or its shader has the property.
---@param a1 string
---@return boolean
function Material:HasProperty(a1) end

---A new material drawing with the shader, or a copy of a material (name, shader and properties).
---@param a1 Shader
---@return Material
---@overload fun(a1: Material): Material
function Material.New(a1) end

---Sets a colour property.
---@param a1 string
---@param a2 Color
function Material:SetColor(a1, a2) end

---Sets a float property.
---@param a1 string
---@param a2 number
function Material:SetFloat(a1, a2) end

---Sets a texture property (a Texture or RenderTexture, or nil).
---@param a1 string
---@param a2 Texture
---@overload fun(self: Material, a1: string, a2: RenderTexture)
function Material:SetTexture(a1, a2) end

---Sets the offset of a texture property.
---@param a1 string
---@param a2 Vector2
function Material:SetTextureOffset(a1, a2) end

---Sets the tiling of a texture property.
---@param a1 string
---@param a2 Vector2
function Material:SetTextureScale(a1, a2) end

---Sets a vector property.
---@param a1 string
---@param a2 Vector4
function Material:SetVector(a1, a2) end

---Values one renderer draws with over its shared materials.
---@class MaterialPropertyBlock
---@field isEmpty boolean (read-only) Whether the block holds no value.
MaterialPropertyBlock = {}

---Removes every value.
function MaterialPropertyBlock:Clear() end

---A colour property ((0, 0, 0, 0) when not set).
---@param a1 string
---@return Color
function MaterialPropertyBlock:GetColor(a1) end

---A float property (0 when not set).
---@param a1 string
---@return number
function MaterialPropertyBlock:GetFloat(a1) end

---A texture property (nil when not set).
---@param a1 string
---@return Resource
function MaterialPropertyBlock:GetTexture(a1) end

---A vector property ((0, 0, 0, 0) when not set).
---@param a1 string
---@return Vector4
function MaterialPropertyBlock:GetVector(a1) end

---An empty block.
---@return MaterialPropertyBlock
function MaterialPropertyBlock.New() end

---Sets a colour property.
---@param a1 string
---@param a2 Color
function MaterialPropertyBlock:SetColor(a1, a2) end

---Sets a float property.
---@param a1 string
---@param a2 number
function MaterialPropertyBlock:SetFloat(a1, a2) end

---Sets a texture property (a Texture or RenderTexture, or nil for the shader's default).
---@param a1 string
---@param a2 Texture
---@overload fun(self: MaterialPropertyBlock, a1: string, a2: RenderTexture)
function MaterialPropertyBlock:SetTexture(a1, a2) end

---Sets the offset of a texture property.
---@param a1 string
---@param a2 Vector2
function MaterialPropertyBlock:SetTextureOffset(a1, a2) end

---Sets the tiling of a texture property.
---@param a1 string
---@param a2 Vector2
function MaterialPropertyBlock:SetTextureScale(a1, a2) end

---Sets a vector property.
---@param a1 string
---@param a2 Vector4
function MaterialPropertyBlock:SetVector(a1, a2) end

---Vertex streams and sub-meshes of triangles.
---@class Mesh: Resource
---@field subMeshCount integer (read-only) Number of sub-meshes, one material each.
---@field vertexCount integer (read-only) Number of vertices.
Mesh = {}

---The name of the material sub-mesh i (from 0) was made with.
---@param a1 integer
---@return string
function Mesh:GetMaterialName(a1) end

---Gives the mesh renderer beside it its mesh.
---@class MeshFilter: Component
---@field sharedMesh Mesh The mesh drawn.
MeshFilter = {}

---Draws the mesh of the mesh filter beside it.
---@class MeshRenderer: Renderer
MeshRenderer = {}

---A speech bubble that wraps its message and fits its background.
---@class MomentBox: Component
---@field bgSize number Extra height of the box beyond the background.
---@field content string The message last set (SetContent shows one; writing only records it).
---@field imgBox SceneObject? The background's object.
---@field imgSizeX number Width added to the text for the background.
---@field imgSizeY number Height added to the text for the background.
---@field maxCount integer Characters per line (0 or less: no wrapping).
---@field text SceneObject? The text's object.
MomentBox = {}

---The message wrapped into lines of maxCount characters.
---@param a1 string
---@return string
function MomentBox:BuildStr(a1) end

---Fits the background and box to the text a frame later.
function MomentBox:ResetSize() end

---Shows the message, wrapped; the sizes follow a frame later.
---@param a1 string
function MomentBox:SetContent(a1) end

---A zoom blur the game camera switches on while it glides.
---@class MotionBlurEffects: Component
---@field CurShader Shader The zoom blur's shader.
---@field Intensity number Length of the streaks, a fraction of the way to the centre.
---@field IterationNumber number Samples along each streak.
---@field OffsetX number The blur centre's x in screen fractions.
---@field OffsetY number The blur centre's y in screen fractions.
---@field startBlur boolean The effect is on.
MotionBlurEffects = {}

---How a scroll view's content behaves at its edges (KWScrollRect.movementType).
---@enum MovementType
MovementType = {
    Clamped = 2,
    Elastic = 1,
    Unrestricted = 0,
}

---The advertisement image cache under the persistent folder.
---@class NativeAdvHelper
NativeAdvHelper = {}

---The cached image of url, or nil.
---@param a1 string
---@return Texture
function NativeAdvHelper.GetTextureFromLocal(a1) end

---Stores tex as PNG under url's cache name.
---@param a1 string
---@param a2 Texture
function NativeAdvHelper.SaveTextureToLocal(a1, a2) end

---Shows the first count of a row of nodes.
---@class NodeBar: Component
---@field count integer Nodes shown.
---@field items SceneObject?[] The nodes.
---@field width integer Spacing in x (negative: nodes stay where they are).
NodeBar = {}

---Shows the first value nodes (clamped to the row).
---@param a1 integer
function NodeBar:SetCount(a1) end

---What every engine object has.
---@class Object
---@field instanceId number (read-only) The object's id, never reused.
Object = {}

---Destroys the object at the end of the frame.
---@param a1 Object?
function Object.Destroy(a1) end

---Destroys the object now.
---@param a1 Object?
function Object.DestroyImmediate(a1) end

---The object is not destroyed (false for nil).
---@param a1 Object?
---@return boolean
function Object.IsAlive(a1) end

---The old-film look with a flickering random value.
---@class OldMoviesEffect: Component
---@field randomValue number The value the film's flicker shows this physics step.
OldMoviesEffect = {}

---False, with a warning, on a device without full-screen effects.
---@return boolean
function OldMoviesEffect:CheckSupport() end

---Which states playing a state stops.
---@enum PlayMode
PlayMode = {
    StopAll = 4,
    StopSameLayer = 0,
}

---Plays the tweens of a group on a target when clicked or asked.
---@class PlayTween: Component
---@field includeChildren boolean Also the tweens below the target.
---@field playDirection integer 1 forward, -1 reverse, 0 toggle.
---@field resetOnPlay boolean Start each tween from its beginning.
---@field tweenGroup integer Group number of the tweens played.
---@field tweenTarget SceneObject? Object whose tweens play (nil: its own).
PlayTween = {}

---Plays the group's tweens (forward false: the other way); returns how many.
---@return integer
---@overload fun(self: PlayTween, a1: boolean): integer
function PlayTween:Play() end

---A pointer event: where, how far, which button, what was hit.
---@class PointerEventData: BaseEventData
---@field button integer (read-only) 0 left, 1 right, 2 middle.
---@field clickCount integer Clicks in a row on the same object.
---@field delta Vector2 Movement since the last frame.
---@field dragging boolean Whether a drag is going on.
---@field pointerCurrentRaycast SceneObject? (read-only) The object under the pointer, or nil.
---@field pointerDrag SceneObject? (read-only) The object being dragged, or nil.
---@field pointerEnter SceneObject? (read-only) The object the pointer is over, or nil.
---@field pointerId integer -1, -2, -3 for the mouse buttons; the finger id for touches.
---@field pointerPress SceneObject? (read-only) The object that took the press, or nil.
---@field position Vector2 Pixels from the bottom-left corner.
---@field pressPosition Vector2 Where the press began.
---@field scrollDelta Vector2 Wheel steps.
PointerEventData = {}

---Light maps that travel with a template.
---@class PrefabLightmapData: Component
---@field autoSet boolean Apply when started, clear when destroyed.
PrefabLightmapData = {}

---Clears the scene's light maps.
function PrefabLightmapData:ClearLightmapping() end

---Makes this template's light maps the scene's.
function PrefabLightmapData:SetLightmapping() end

---Throws its material over the renderers inside its frustum.
---@class Projector: Component
---@field aspectRatio number Width over height of the frustum.
---@field farClipPlane number Distance of the far plane.
---@field fieldOfView number Vertical field of view in degrees.
---@field ignoreLayers integer Bit per layer whose renderers receive nothing.
---@field material Material The material drawn over the receivers.
---@field nearClipPlane number Distance of the near plane.
---@field orthographic boolean Orthographic instead of perspective.
---@field orthographicSize number Half the orthographic frustum's height.
Projector = {}

---A value type: a rotation as a plain table {x, y, z, w} sharing this metatable; Quaternion(x, y, z, w) makes one. Euler angles are degrees, applied about z, then x, then y.
---@class Quaternion
---@operator mul(Quaternion|Vector3): Quaternion|Vector3
Quaternion = {}

---A rotation by angle degrees about axis.
---@param a1 number
---@param a2 Vector3
---@return Quaternion
function Quaternion.AngleAxis(a1, a2) end

---A copy.
---@param a1 Quaternion
---@return Quaternion
function Quaternion.Clone(a1) end

---The dot product.
---@param a1 Quaternion
---@param a2 Quaternion
---@return number
function Quaternion.Dot(a1, a2) end

---The rotation of Euler angles in degrees.
---@param a1 number|Vector3
---@param a2 number?
---@param a3 number?
---@return Quaternion
function Quaternion.Euler(a1, a2, a3) end

---The Euler angles in degrees, each in 0..360.
---@param a1 Quaternion
---@return Vector3
function Quaternion.EulerAngles(a1) end

---The inverse rotation.
---@param a1 Quaternion
---@return Quaternion
function Quaternion.Inverse(a1) end

---A quaternion (missing x, y, z 0 and w 1); also Quaternion(x, y, z, w).
---@param a1 number?
---@param a2 number?
---@param a3 number?
---@param a4 number?
---@return Quaternion
function Quaternion.New(a1, a2, a3, a4) end

---The quaternion of length 1 (identity for a tiny one).
---@param a1 Quaternion
---@return Quaternion
function Quaternion.Normalize(a1) end

---Sets the members in place; returns it.
---@param a1 Quaternion
---@param a2 number
---@param a3 number
---@param a4 number
---@param a5 number
---@return Quaternion
function Quaternion.Set(a1, a2, a3, a4, a5) end

---A new identity rotation on each read.
---@type Quaternion
Quaternion.identity = nil

---When a queued state starts.
---@enum QueueMode
QueueMode = {
    CompleteOthers = 0,
    PlayNow = 2,
}

---Blurs the camera's image at a working height of 512 rows.
---@class RapidBlurEffect: Component
---@field BlurSize number Blur spread; 0 shows the image unblurred.
---@field rate number (read-only) Screen height over 512, set when enabled.
RapidBlurEffect = {}

---Moves BlurSize from `from` to `target` over `time` seconds of game time.
---@param a1 number
---@param a2 number
---@param a3 number
function RapidBlurEffect:AnimSetBlurSize(a1, a2, a3) end

---Destroys the blur's material now (as disabling the component does).
function RapidBlurEffect:ReleaseMaterial() end

---A texture drawn through a UV rectangle.
---@class RawImage: Graphic
---@field texture Resource The texture shown: a Texture or a RenderTexture.
---@field uvRect Vector4 The part of the texture shown: x, y, width, height as Vector4.
RawImage = {}

---An image cameras draw into and materials show.
---@class RenderTexture: Resource
---@field height integer (read-only) Height in pixels.
---@field width integer (read-only) Width in pixels.
RenderTexture = {}

---A render texture of width x height pixels with a depth buffer of depth bits (0, 16 or 24).
---@param a1 integer
---@param a2 integer
---@param a3 integer
---@return RenderTexture
function RenderTexture.New(a1, a2, a3) end

---Draws a mesh with materials.
---@class Renderer: Component
---@field hasPropertyBlock boolean (read-only) Whether the renderer has values of its own.
---@field lightmapIndex integer Index of its light map (-1: none).
---@field lightmapScaleOffset Vector4 Scale (xy) and offset (zw) of its light-map UVs.
---@field material Material The renderer's own copy of its first material.
---@field sharedMaterial Material The first material as shared with other renderers.
---@field sortingOrder integer Order among transparent renderers of one queue.
Renderer = {}

---Calls fn(renderer, camera) each time a camera is about to draw the renderer; returns an id.
---@param a1 fun(a1: Renderer?, a2: Camera?)
---@return integer
function Renderer:AddWillRender(a1) end

---Copies the renderer's values into the block.
---@param a1 MaterialPropertyBlock
function Renderer:GetPropertyBlock(a1) end

---Stops the call of that id.
---@param a1 integer
function Renderer:RemoveWillRender(a1) end

---Draws with the block's values over the shared materials (an empty block: none).
---@param a1 MaterialPropertyBlock
function Renderer:SetPropertyBlock(a1) end

---Sets the shared material of sub-mesh i (from 0).
---@param a1 integer
---@param a2 Material
function Renderer:SetSharedMaterialAt(a1, a2) end

---An asset loaded from a bundle or built in.
---@class Resource: Object
---@field name string (read-only) The asset's name.
Resource = {}

---Where things are on the device, and the text digests.
---@class RuntimeEnv
---@field AppName string (read-only) The application's name.
---@field DataPath string (read-only) The writable data folder of the game.
---@field IsAssetNameMD5Mode boolean (read-only) Stored bundle names are digests.
---@field IsEditorMode boolean (read-only) Running as the editor.
---@field IsSimulateAsset boolean (read-only) Assets are read from the project instead of bundles.
---@field Md5Key string (read-only) The key of the name digests.
---@field PatchDataPath string (read-only) The build folder: extracted and patched resources.
---@field StreamingAssetsPath string (read-only) The application's packed content folder.
---@field patchRoot string (read-only) Root folder of the patch data.
RuntimeEnv = {}

---The packed content folder, as a URL when asked (true).
---@param a1 boolean
---@return string
function RuntimeEnv.AppContentPath(a1) end

---MD5 of a text, 32 lower-case hexadecimal digits.
---@param a1 string
---@return string
function RuntimeEnv.GetMD5(a1) end

---MD5 of a byte string, 32 lower-case hexadecimal digits.
---@param a1 string
---@return string
function RuntimeEnv.md5Byte(a1) end

---A scene being loaded.
---@class SceneLoadOperation: AsyncOperation
---@field error string (read-only) Why the load failed (an unknown name), or an empty text.
---@field sceneName string (read-only) The scene's name.
SceneLoadOperation = {}

---The open scenes, and loading scenes by name.
---@class SceneManager
---@field activeSceneName string (read-only) The active scene's name.
---@field sceneCount number (read-only) Open scenes.
SceneManager = {}

---A scene of that name can be loaded.
---@param a1 string
---@return boolean
function SceneManager.HasScene(a1) end

---A scene of that name is open.
---@param a1 string
---@return boolean
function SceneManager.IsSceneOpen(a1) end

---Loads the scene on the next frame, replacing the open scenes, or beside them when additive is true; returns the operation.
---@param a1 string
---@param a2 boolean?
---@return SceneLoadOperation
function SceneManager.LoadSceneAsync(a1, a2) end

---Closes the open scene of that name, destroying its objects; false when none is open.
---@param a1 string
---@return boolean
function SceneManager.UnloadScene(a1) end

---A named node of a scene, with components.
---@class SceneObject: Object
---@field activeInHierarchy boolean (read-only) Active, and every parent active.
---@field activeSelf boolean (read-only) The object's own active flag.
---@field layer integer The object's layer.
---@field name string The object's name.
---@field tag string The object's tag.
---@field transform Transform (read-only) The object's transform.
SceneObject = {}

---Adds a component of a type name.
---@param a1 string
---@return Component?
function SceneObject:AddComponent(a1) end

---A copy of an object and everything below it, under parent.
---@param a1 SceneObject
---@param a2 Transform?
---@return SceneObject?
function SceneObject.Clone(a1, a2) end

---The object has the tag.
---@param a1 string
---@return boolean
function SceneObject:CompareTag(a1) end

---A new object in the active scene.
---@param a1 string?
---@return SceneObject?
function SceneObject.Create(a1) end

---The object at a path of names, or nil.
---@param a1 string
---@return SceneObject?
function SceneObject.Find(a1) end

---The first active object with the tag, or nil.
---@param a1 string
---@return SceneObject?
function SceneObject.FindWithTag(a1) end

---The first component of a type name, or nil.
---@param a1 string
---@return Component?
function SceneObject:GetComponent(a1) end

---Calls a named method of the object's components with a text; false when none has it.
---@param a1 string
---@param a2 string?
---@return integer
function SceneObject:SendMessage(a1, a2) end

---Sets the active flag.
---@param a1 boolean
function SceneObject:SetActive(a1) end

---The drawing surface.
---@class Screen
---@field height integer (read-only) Its height in pixels.
---@field width integer (read-only) Its width in pixels.
Screen = {}

---A scroll view's value-changed event: function(normalizedPosition).
---@class ScrollRectEvent
ScrollRectEvent = {}

---Adds a function; returns its id for RemoveListener.
---@param a1 fun(a1: Vector2)
---@return number
function ScrollRectEvent:AddListener(a1) end

---Calls the functions.
---@param a1 Vector2
function ScrollRectEvent:Invoke(a1) end

---Removes every function.
function ScrollRectEvent:RemoveAllListeners() end

---Removes the function with that id; returns whether there was one.
---@param a1 number
---@return boolean
function ScrollRectEvent:RemoveListener(a1) end

---A control with an interactable flag and a colour tint.
---@class Selectable: Component
---@field interactable boolean Whether it reacts to the player.
---@field transition integer 0 none, 1 colour tint.
Selectable = {}

---Whether it reacts to the player.
---@return boolean
function Selectable:IsInteractable() end

---Makes it the event system's selected object.
function Selectable:Select() end

---A shader: GLSL ES 3.00 passes with named properties.
---@class Shader: Resource
---@field isSupported boolean (read-only) False once the shader failed to build (it draws magenta).
---@field renderQueue integer (read-only) The queue its materials draw in unless they set one.
Shader = {}

---A built-in shader by name ("Unlit/Texture", "UI/Default", ...) or one added, or nil.
---@param a1 string
---@return Shader
function Shader.Find(a1) end

---The id of a property name, the same for the same name (Tools.ChangeMaterialColor takes it).
---@param a1 string
---@return integer
function Shader.PropertyToID(a1) end

---Renders the shadow casters for a projector every frame.
---@class ShadowMapCamera: Component
ShadowMapCamera = {}

---Renders the shadow for projector p, or stops with nil.
---@param a1 Projector?
function ShadowMapCamera:SetProjector(a1) end

---Saves the capture camera's 1152 x 2048 picture with watermarks.
---@class ShareCamera: Component
---@field camera Camera? The capture camera.
---@field markTexture Texture The watermark of the top-left corner.
---@field markTexture2 Texture The watermark of the bottom-right corner.
ShareCamera = {}

---Takes and saves the picture; its path, or an empty text when it was not saved.
---@return string
function ShareCamera:SaveImage() end

---Frame rate, memory and processor read-out for developers.
---@class ShowFps: Component
---@field f_UpdateInterval number Seconds between measurements of the rate.
---@field str string Shown after "FPS:" instead of the rate when not empty (all instances).
ShowFps = {}

---A light toggle that shows one of two objects.
---@class SimpleToggle: KWEmpty4Raycast
---@field OnChange boolean function(isOn): told the new state after a click or ChangeValue (reads: whether set).
---@field group SimpleToggleGroup? Its group, or nil.
---@field isOn boolean The state.
---@field offImage SceneObject? Active while off.
---@field onImage SceneObject? Active while on.
SimpleToggle = {}

---Sets the state and images and calls OnChange.
---@param a1 boolean
function SimpleToggle:ChangeValue(a1) end

---Shows the state.
function SimpleToggle:RefreshImage() end

---Sets the state and images; no callback.
---@param a1 boolean
function SimpleToggle:SetValue(a1) end

---Clicks it from code, as the player would.
function SimpleToggle:TurnOn() end

---Holds one SimpleToggle on.
---@class SimpleToggleGroup: Component
---@field allowAllOff boolean Stored; nothing reads it.
---@field curActiveToggle SimpleToggle? The toggle the group holds on, or nil.
SimpleToggleGroup = {}

---Whether the toggle may change to value (and moves the group's one).
---@param a1 SimpleToggle?
---@param a2 boolean
---@return boolean
function SimpleToggleGroup:CheckTurn(a1, a2) end

---Takes an on toggle as the active one, or switches it off.
---@param a1 SimpleToggle?
function SimpleToggleGroup:RegisterToggle(a1) end

---Draws its own mesh as posed by its skeleton.
---@class SkinnedMeshRenderer: Renderer
---@field sharedMesh Mesh The mesh drawn.
SkinnedMeshRenderer = {}

---A value in a range, set by dragging.
---@class Slider: Selectable
---@field direction integer 0 left to right, 1 right to left, 2 bottom to top, 3 top to bottom.
---@field maxValue number Upper end of the range.
---@field minValue number Lower end of the range.
---@field normalizedValue number The value as a fraction of the range.
---@field onValueChanged SliderEvent (read-only) The value-changed event.
---@field value number The value, kept in the range.
---@field wholeNumbers boolean Whether the value is rounded.
Slider = {}

---Sets the value without telling the listeners.
---@param a1 number
function Slider:SetValueWithoutNotify(a1) end

---A slider's value-changed event: function(value).
---@class SliderEvent
SliderEvent = {}

---Adds a function; returns its id for RemoveListener.
---@param a1 fun(a1: number)
---@return number
function SliderEvent:AddListener(a1) end

---Calls the functions.
---@param a1 number
function SliderEvent:Invoke(a1) end

---Removes every function.
function SliderEvent:RemoveAllListeners() end

---Removes the function with that id; returns whether there was one.
---@param a1 number
---@return boolean
function SliderEvent:RemoveListener(a1) end

---@class SphereCollider: Collider
---@field radius number Radius.
SphereCollider = {}

---A rectangle of a texture.
---@class Sprite: Resource
---@field pivot Vector2 (read-only) The pivot point, normalised.
---@field texture Texture (read-only) The texture it is cut from.
Sprite = {}

---The rectangle in the texture (x, y, width, height).
---@return number
---@return number
---@return number
---@return number
function Sprite:GetRect() end

---Draws a sprite as a quad in the world.
---@class SpriteRenderer: Renderer
---@field color Color The tint.
---@field sprite Sprite The sprite drawn.
SpriteRenderer = {}

---Shows one of several sprites in the image of its object.
---@class SpriteSwitcher: Component
---@field index integer Free for scripts.
---@field nativeSize boolean Take the sprite's size.
---@field sprites Sprite[] The sprites.
SpriteSwitcher = {}

---Shows sprite index (0-based; negative hides the image).
---@param a1 integer
function SpriteSwitcher:SwitchSprite(a1) end

---A scene object tree stored as an asset, instantiated as a whole.
---@class Template: Resource
Template = {}

---Builds the tree under parent (nil: a root of the active scene) and returns its root.
---@param a1 Transform?
---@return SceneObject?
function Template:Instantiate(a1) end

---A text or binary asset.
---@class TextAsset: Resource
---@field bytes string (read-only) The asset as a byte string.
---@field text string (read-only) The asset as text.
TextAsset = {}

---A text in the UI.
---@class TextLabel: Graphic
---@field alignment integer 0 to 8: upper, middle, lower rows of left, centre, right.
---@field font Font The font (nil: the built-in fonts).
---@field fontSize integer The font's size in UI units (pixels at scale 1).
---@field lineSpacing number Line height as a multiple of the font's.
---@field preferredHeight number (read-only) Height the text takes within its width.
---@field preferredWidth number (read-only) Width the text takes on one line.
---@field richText boolean Colour tags <color=#RRGGBB> are read.
---@field text string The text shown.
---@field wrap boolean Lines wrap at the rectangle's width.
TextLabel = {}

---An image.
---@class Texture: Resource
---@field height integer (read-only) Height in pixels.
---@field isReadable boolean (read-only) Whether its pixels stay in memory to be read (a bundle's: its import settings).
---@field width integer (read-only) Width in pixels.
Texture = {}

---The colour of pixel (x, y) from the bottom-left corner; clear black, with an error logged, for a texture that is not readable.
---@param a1 integer
---@param a2 integer
---@return Color
function Texture:GetPixel(a1, a2) end

---Replaces the pixels and size with a PNG or JPEG image given as a byte string (at most 8192 pixels a side and 32 Mi pixels). True on success; bytes that do not decode log the reason and return false, leaving the texture as it was.
---@param a1 string
---@return boolean
function Texture:LoadImage(a1) end

---A readable texture of the name and size (at most 8192 pixels a side), transparent black.
---@param a1 string
---@param a2 integer
---@param a3 integer
---@return Texture
function Texture.New(a1, a2, a3) end

---The frame clock.
---@class Time
---@field deltaTime number (read-only) Seconds of the last frame, scaled.
---@field fixedDeltaTime number Seconds of a physics step.
---@field frameCount number (read-only) Frames run so far.
---@field realtimeSinceStartup number (read-only) Wall-clock seconds since the start.
---@field time number (read-only) Scaled seconds since the start.
---@field timeScale number Speed of scaled time (1: normal).
---@field unscaledDeltaTime number (read-only) Seconds of the last frame.
---@field unscaledTime number (read-only) Seconds since the start.
Time = {}

---A toggle's value-changed event: function(isOn).
---@class ToggleEvent
ToggleEvent = {}

---Adds a function; returns its id for RemoveListener.
---@param a1 fun(a1: boolean)
---@return number
function ToggleEvent:AddListener(a1) end

---Calls the functions.
---@param a1 boolean
function ToggleEvent:Invoke(a1) end

---Removes every function.
function ToggleEvent:RemoveAllListeners() end

---Removes the function with that id; returns whether there was one.
---@param a1 number
---@return boolean
function ToggleEvent:RemoveListener(a1) end

---How a KWToggle shows its state (KWToggle.toggleTransition).
---@enum ToggleTransition
ToggleTransition = {
    Fade = 1,
    None = 0,
}

---Files, folders, compression, time, text coding and scene helpers.
---@class Tools
---@field isAndroidPlatform boolean (read-only) Running as the Android player.
---@field isApplePlatform boolean (read-only) Running as the iOS player.
---@field isEditorPlatform boolean (read-only) Running as an editor.
Tools = {}

---Sets a colour property of the renderer's material.
---@param a1 Transform?
---@param a2 integer
---@param a3 number
---@param a4 number
---@param a5 number
---@param a6 number
function Tools.ChangeMaterialColor(a1, a2, a3, a4, a5, a6) end

---Zips the file or folder scrPath into the archive destZipFile (compression level 6).
---@param a1 string
---@param a2 string
function Tools.Compress(a1, a2) end

---Copies a folder's files into another.
---@param a1 string
---@param a2 string
---@param a3 boolean
function Tools.CopyDirectory(a1, a2, a3) end

---Copies resFile to destFile; an existing destFile is replaced only when overwrite is true, else it is an error.
---@param a1 string
---@param a2 string
---@param a3 boolean
function Tools.CopyFile(a1, a2, a3) end

---Creates a folder and its parents.
---@param a1 string
function Tools.CreateDirectory(a1) end

---The text of Base64 input; invalid UTF-8 becomes U+FFFD.
---@param a1 string
---@return string
function Tools.Decode(a1) end

---Unzips the archive zipFile into the folder pathRoot; false when it cannot.
---@param a1 string
---@param a2 string
---@return boolean
function Tools.Decompress(a1, a2) end

---Deletes a folder and what it holds.
---@param a1 string
function Tools.DeleteDirectory(a1) end

---Deletes a file.
---@param a1 string
function Tools.DeleteFile(a1) end

---Draws a debug line.
---@param a1 Vector3
---@param a2 Vector3
function Tools.DrawLine(a1, a2) end

---Draws a debug ray.
---@param a1 Vector3
---@param a2 Vector3
function Tools.DrawRay(a1, a2) end

---Base64 of a text's UTF-8 bytes.
---@param a1 string
---@return string
function Tools.Encode(a1) end

---The folder exists.
---@param a1 string
---@return boolean
function Tools.ExistsDirectory(a1) end

---The file exists.
---@param a1 string
---@return boolean
function Tools.ExistsFile(a1) end

---Files below a folder, those the includer function accepts (any truthy result) or all.
---@param a1 string
---@param a2 function?
---@param a3 boolean?
---@return string[]
---@overload fun(a1: table, a2: string, a3: function?, a4: boolean?)
function Tools.FindAllFile(a1, a2, a3) end

---Length in seconds of the first clip of that name of an animator's controller (or an animation); -1 when none.
---@param a1 Animator?
---@param a2 string
---@return number
---@overload fun(a1: Animation?, a2: string): number
function Tools.GetAnimClipLenght(a1, a2) end

---The local date as text.
---@return string
function Tools.GetDataString() end

---A path without its last part.
---@param a1 string
---@return string
function Tools.GetDirectoryName(a1) end

---The last part of a path.
---@param a1 string
---@return string
function Tools.GetFileName(a1) end

---The local position of an object (x, y, z).
---@param a1 SceneObject?
---@return number
---@return number
---@return number
function Tools.GetLocalPosition(a1) end

---A colour property of the renderer's material (r, g, b, a).
---@param a1 Transform?
---@param a2 integer
---@return number
---@return number
---@return number
---@return number
function Tools.GetMaterialColor(a1, a2) end

---The world position of an object (x, y, z).
---@param a1 SceneObject?
---@return number
---@return number
---@return number
function Tools.GetPosition(a1) end

---A file's text.
---@param a1 string
---@return string
function Tools.ReadAllText(a1) end

---A text file of the packed content folder.
---@param a1 string
---@return string
function Tools.ReadContentFileText(a1) end

---Sets the local position of an object.
---@param a1 SceneObject?
---@param a2 number
---@param a3 number
---@param a4 number
function Tools.SetLocalPosition(a1, a2, a3, a4) end

---Sets the local scale of an object.
---@param a1 SceneObject?
---@param a2 number
---@param a3 number
---@param a4 number
function Tools.SetLocalScale(a1, a2, a3, a4) end

---Sets the world position of an object.
---@param a1 SceneObject?
---@param a2 number
---@param a3 number
---@param a4 number
function Tools.SetPosition(a1, a2, a3, a4) end

---Writes a byte string to a file.
---@param a1 string
---@param a2 string
function Tools.WriteAllBytes(a1, a2) end

---Writes a text to a file.
---@param a1 string
---@param a2 string
function Tools.WriteAllText(a1, a2) end

---The local time in 100-nanosecond ticks since the year 1.
---@return number
function Tools.getNowTicks() end

---The text of a text asset, or nil for anything else.
---@param a1 Resource?
---@return string?
---@overload fun(a1: any): string?
function Tools.getStringFromAsset(a1) end

---The device's identifier: the same text every call (the setting device.uid, else one made from the machine's id).
---@return string
function Tools.getUID() end

---Resets a material to the default shader.
---@param a1 Material?
---@param a2 Shader
function Tools.resetMat(a1, a2) end

---Sets the layer of the object and everything below it.
---@param a1 Transform?
---@param a2 integer
function Tools.setLayerInChildren(a1, a2) end

---Gives every renderer below the transform the shader.
---@param a1 Transform?
---@param a2 Shader
function Tools.setShaderInChildren(a1, a2) end

---Sets the material of every skinned mesh renderer below the object.
---@param a1 SceneObject?
---@param a2 Material
function Tools.setSkinnedMeshRendererMatieralInChildren(a1, a2) end

---One finger on the screen, as of this frame.
---@class Touch
---@field deltaPosition Vector2 Movement since the last frame.
---@field fingerId integer The finger's id, stable while it touches.
---@field phase integer (read-only) 0 began, 1 moved, 2 stationary, 3 ended, 4 canceled.
---@field position Vector2 Pixels from the bottom-left corner.
---@field tapCount integer Taps counted for this touch.
Touch = {}

---Position, rotation and scale of a scene object, and its place in the hierarchy.
---@class Transform: Object
---@field childCount number (read-only) Number of children.
---@field eulerAngles Vector3 World rotation as Euler angles in degrees.
---@field gameObject SceneObject (read-only) The scene object.
---@field localEulerAngles Vector3 Local rotation as Euler angles in degrees.
---@field localPosition Vector3 Position relative to the parent.
---@field localRotation Quaternion Rotation relative to the parent.
---@field localScale Vector3 Scale relative to the parent.
---@field lossyScale Vector3 (read-only) World scale.
---@field name string (read-only) The scene object's name.
---@field parent Transform? The parent transform (nil: a root).
---@field position Vector3 World position.
---@field rotation Quaternion World rotation.
Transform = {}

---The descendant at a path of names ("Bottom/Tips"), or nil.
---@param a1 string
---@return Transform?
function Transform:Find(a1) end

---The child at a 0-based index, or nil.
---@param a1 integer
---@return Transform?
function Transform:GetChild(a1) end

---Index among the parent's children.
---@return integer
function Transform:GetSiblingIndex() end

---A world direction in local space.
---@param a1 Vector3
---@return Vector3
function Transform:InverseTransformDirection(a1) end

---A world point in local space.
---@param a1 Vector3
---@return Vector3
function Transform:InverseTransformPoint(a1) end

---The transform is the other one or below it.
---@param a1 Transform
---@return boolean
function Transform:IsChildOf(a1) end

---Moves to the first place among the siblings.
function Transform:SetAsFirstSibling() end

---Moves to the last place among the siblings.
function Transform:SetAsLastSibling() end

---Moves the transform under parent (nil: a root), keeping the world placement unless told not to.
---@param a1 Transform?
---@return boolean
---@overload fun(self: Transform, a1: Transform?, a2: boolean): boolean
function Transform:SetParent(a1) end

---Moves to an index among the parent's children.
---@param a1 integer
function Transform:SetSiblingIndex(a1) end

---A local direction in world space.
---@param a1 Vector3
---@return Vector3
function Transform:TransformDirection(a1) end

---A local point in world space.
---@param a1 Vector3
---@return Vector3
function Transform:TransformPoint(a1) end

---Moves by an offset.
---@param a1 Vector3
function Transform:Translate(a1) end

---@class TweenAlpha: UITweener
---@field from number Start value.
---@field to number End value.
---@field value number The value now.
TweenAlpha = {}

---Starts a tween of the object from its current value to the target over duration seconds; returns it.
---@param a1 SceneObject
---@param a2 number
---@param a3 number
---@return TweenAlpha?
function TweenAlpha.Begin(a1, a2, a3) end

---@class TweenColor: UITweener
---@field from Color Start value.
---@field to Color End value.
---@field value Color The value now.
TweenColor = {}

---Starts a tween of the object from its current value to the target over duration seconds; returns it.
---@param a1 SceneObject
---@param a2 number
---@param a3 Color
---@return TweenColor?
function TweenColor.Begin(a1, a2, a3) end

---Its object travelling along a curve.
---@class TweenCurve: UITweener
---@field curve Curve? The curve travelled.
---@field lookAtDirection boolean Without a target, face along the curve.
---@field lookAtTarget Transform? Transform the object keeps facing, or nil.
---@field lookStrength number Turning rate when turning gradually.
---@field roll number Degrees about the forward axis held while travelling.
---@field softLook boolean Turn gradually.
TweenCurve = {}

---Places and turns the object for factor t (0 to 1).
---@param a1 number
function TweenCurve:UpdateCurve(a1) end

---The fill amount of the image of its object.
---@class TweenFillAmount: UITweener
---@field from number Start fill amount.
---@field to number End fill amount (the image clamps to 0..1).
---@field value number The image's fill amount.
TweenFillAmount = {}

---to becomes the fill amount.
function TweenFillAmount:SetEndToCurrentValue() end

---from becomes the fill amount.
function TweenFillAmount:SetStartToCurrentValue() end

---Plays every tween of one group number under its object.
---@class TweenGroup: Component
---@field children UITweener?[] (read-only) The tweens of the group, found when created.
---@field tweenGroup integer The group number.
TweenGroup = {}

---Finds the members again (they are found once when created).
function TweenGroup:Collect() end

---Plays every member forward.
function TweenGroup:PlayForward() end

---Plays every member in reverse.
function TweenGroup:PlayReverse() end

---Resets every member.
function TweenGroup:ResetToBeginning() end

---Stops every member.
function TweenGroup:Stop() end

---A number counting in the text of its object.
---@class TweenNumber: UITweener
---@field from number Start number.
---@field isInteger boolean Whole numbers rounded up instead of two decimals.
---@field to number End number.
---@field value number The number the text shows (0 when it is not one).
TweenNumber = {}

---to becomes the number shown.
function TweenNumber:SetEndToCurrentValue() end

---from becomes the number shown.
function TweenNumber:SetStartToCurrentValue() end

---@class TweenPosition: UITweener
---@field from Vector3 Start value.
---@field to Vector3 End value.
---@field value Vector3 The value now.
TweenPosition = {}

---Starts a tween of the object from its current value to the target over duration seconds; returns it.
---@param a1 SceneObject
---@param a2 number
---@param a3 Vector3
---@return TweenPosition?
function TweenPosition.Begin(a1, a2, a3) end

---@class TweenRotation: UITweener
---@field from Vector3 Start value.
---@field to Vector3 End value.
---@field value Vector3 The value now.
TweenRotation = {}

---Starts a tween of the object from its current value to the target over duration seconds; returns it.
---@param a1 SceneObject
---@param a2 number
---@param a3 Vector3
---@return TweenRotation?
function TweenRotation.Begin(a1, a2, a3) end

---@class TweenScale: UITweener
---@field from Vector3 Start value.
---@field to Vector3 End value.
---@field value Vector3 The value now.
TweenScale = {}

---Starts a tween of the object from its current value to the target over duration seconds; returns it.
---@param a1 SceneObject
---@param a2 number
---@param a3 Vector3
---@return TweenScale?
function TweenScale.Begin(a1, a2, a3) end

---Items rolling downward like a reel, rebound as they wrap.
---@class TweenScrollItem: UITweener
---@field from Vector3 Local position of the bottom slot.
---@field itemSize integer Item height.
---@field items Transform?[] The item transforms, top first.
---@field onChange fun(a1: Transform?, a2: integer) function(transform, index) called when an item is rebound (reads back the function).
---@field scrollCount integer Item steps one play rolls.
---@field space integer Gap between items.
TweenScrollItem = {}

---Rolls scrollCount steps from the top index 0.
function TweenScrollItem:PlayForward() end

---@class TweenSize: UITweener
---@field from Vector2 Start value.
---@field to Vector2 End value.
---@field value Vector2 The value now.
TweenSize = {}

---Starts a tween of the object from its current value to the target over duration seconds; returns it.
---@param a1 SceneObject
---@param a2 number
---@param a3 Vector2
---@return TweenSize?
function TweenSize.Begin(a1, a2, a3) end

---Reveals a text unit by unit, keeping colour spans whole.
---@class TypeWriterEffect: Component
---@field charsPerSecond number Seconds between two steps (despite the name).
TypeWriterEffect = {}

---Whether a reveal is running.
---@return boolean
function TypeWriterEffect:IsActive() end

---Starts revealing the text.
---@param a1 string
function TypeWriterEffect:SetText(a1) end

---Shows everything at the next step.
function TypeWriterEffect:ShowAll() end

---Forwards a UI element's pointer events to script functions(go, eventData).
---@class UIEventListener: Component
---@field onBeginDrag boolean function(go, e) when a drag begins.
---@field onCancel boolean function(go, e) on cancel.
---@field onClick boolean function(go, e) on a click (reads: whether set).
---@field onDown boolean function(go, e) on a press.
---@field onDrag boolean function(go, e) while dragging.
---@field onEndDrag boolean function(go, e) when a drag ends.
---@field onEnter boolean function(go, e) when the pointer enters.
---@field onExit boolean function(go, e) when the pointer leaves.
---@field onScroll boolean function(go, e) on the wheel.
---@field onSelect boolean function(go, e) when selected.
---@field onUp boolean function(go, e) on a release.
UIEventListener = {}

---The listener of the object, added if missing.
---@param a1 SceneObject?
---@return UIEventListener?
function UIEventListener.Get(a1) end

---The UI rectangle of a widget: anchors, pivot, size and anchored position.
---@class UIRect: Component
---@field anchorMax Vector2 Upper-right anchor, a fraction of the parent's rectangle.
---@field anchorMin Vector2 Lower-left anchor, a fraction of the parent's rectangle.
---@field anchoredPosition Vector2 The pivot's offset from where the anchors put it.
---@field localPosition Vector3 The transform's local position.
---@field offsetMax Vector2 Upper-right corner relative to the upper-right anchor.
---@field offsetMin Vector2 Lower-left corner relative to the lower-left anchor.
---@field pivot Vector2 The widget's origin, a fraction of its size.
---@field size Vector2 (read-only) Width and height.
---@field sizeDelta Vector2 Size beyond the anchored area (the size, when the anchors meet).
UIRect = {}

---x, y, width, height in the object's own space.
---@return number
---@return number
---@return number
---@return number
function UIRect:GetRect() end

---Bottom left, top left, top right, bottom right in world space.
---@return Vector3[]
function UIRect:GetWorldCorners() end

---Hangs it at a parent edge (0 left, 1 right, 2 top, 3 bottom), inset and sized.
---@param a1 integer
---@param a2 number
---@param a3 number
function UIRect:SetInsetAndSizeFromParentEdge(a1, a2, a3) end

---Sets the size along an axis (0 horizontal, 1 vertical) keeping the anchors.
---@param a1 integer
---@param a2 number
function UIRect:SetSizeWithCurrentAnchors(a1, a2) end

---The common base of tweens: timing, easing, style and direction.
---@class UITweener: Component
---@field delay number Seconds before it starts.
---@field duration number Seconds of one pass.
---@field forward boolean (read-only) Plays forward (not reversed).
---@field ignoreTimeScale boolean Runs on unscaled time.
---@field method integer Easing method (LINEAR, EASE_IN, ...).
---@field style integer STYLE_ONCE, STYLE_LOOP or STYLE_PING_PONG.
---@field tweenFactor number Position in the pass, 0 to 1.
---@field tweenGroup integer Group number, for playing tweens together.
UITweener = {}

---Bounces at the start.
UITweener.BOUNCE_IN = 4

---Bounces at the end.
UITweener.BOUNCE_OUT = 5

---Slow start.
UITweener.EASE_IN = 1

---Slow start and end.
UITweener.EASE_IN_OUT = 3

---Slow end.
UITweener.EASE_OUT = 2

---Constant speed.
UITweener.LINEAR = 0

---Plays forward, or in the direction given.
---@overload fun(self: UITweener, a1: boolean)
function UITweener:Play() end

---Plays from the start towards the end.
function UITweener:PlayForward() end

---Plays from the end towards the start.
function UITweener:PlayReverse() end

---Goes back to the start of the pass.
function UITweener:ResetToBeginning() end

---Passes again and again.
UITweener.STYLE_LOOP = 1

---One pass.
UITweener.STYLE_ONCE = 0

---Forward and back again and again.
UITweener.STYLE_PING_PONG = 2

---Applies the value at a factor.
---@param a1 number
---@param a2 boolean
function UITweener:Sample(a1, a2) end

---Makes the current value the end.
function UITweener:SetEndToCurrentValue() end

---Calls fn when a pass ends.
---@param a1 fun()
function UITweener:SetOnFinished(a1) end

---Makes the current value the start.
function UITweener:SetStartToCurrentValue() end

---Stops where it is.
function UITweener:Stop() end

---A cover-flow carousel, endless with five or more items.
---@class UI_Control_ScrollFlow: Component
---@field AddValue number Spacing of neighbouring items in v.
---@field Current UI_Control_ScrollFlow_Item? (read-only) The item at or just left of the centre, or nil.
---@field Items UI_Control_ScrollFlow_Item?[] (read-only) The items in order of increasing v.
---@field MaxScale number Scale at a scale-curve value of 1.
---@field Rect SceneObject? The container whose children are the items.
---@field StartValue number v of the first item after Refresh.
---@field VMax number Right end of the visible range of v.
---@field VMin number Left end of the visible range of v.
---@field Width number x extent: a drag of Width pixels moves v by 1.
---@field _anim boolean (read-only) Whether a glide is running.
---@field _anim_speed number Glide speed in v per second.
---@field luaFunc boolean function(moved) when a glide ends, function() on drags (reads: whether set).
---@field moveItem UI_Control_ScrollFlow_Item? (read-only) The item that wrapped last, or nil.
UI_Control_ScrollFlow = {}

---function(item) when a refresh or glide ends; returns an id.
---@param a1 fun(a1: UI_Control_ScrollFlow_Item?)
---@return number
function UI_Control_ScrollFlow:AddMoveEnd(a1) end

---function() on every drag event; returns an id.
---@param a1 fun()
---@return number
function UI_Control_ScrollFlow:AddMoveing(a1) end

---Glides by k in v.
---@param a1 number
function UI_Control_ScrollFlow:AnimToEnd(a1) end

---Removes every item.
function UI_Control_ScrollFlow:Clear() end

---Builds the item list from the container's children.
function UI_Control_ScrollFlow:Refresh() end

---Removes a MoveEnd function by id.
---@param a1 number
---@return boolean
function UI_Control_ScrollFlow:RemoveMoveEnd(a1) end

---Removes a Moveing function by id.
---@param a1 number
---@return boolean
function UI_Control_ScrollFlow:RemoveMoveing(a1) end

---Sets PositionCurve, ScaleCurve or ApaCurve from time, value pairs.
---@param a1 string
---@param a2 number[]
function UI_Control_ScrollFlow:SetCurve(a1, a2) end

---Glides one item back.
function UI_Control_ScrollFlow:ToBefore() end

---Moves the item to the end.
---@param a1 UI_Control_ScrollFlow_Item?
function UI_Control_ScrollFlow:ToLaster(a1) end

---Glides one item on.
function UI_Control_ScrollFlow:ToNext() end

---The v change of the last drag event.
---@return number
function UI_Control_ScrollFlow:getCurValue() end

---The object of the item that wrapped last, or nil.
---@return SceneObject?
function UI_Control_ScrollFlow:getMoveItem() end

---An item of a carousel with its value v.
---@class UI_Control_ScrollFlow_Item: Component
---@field sv number The last scale.
---@field v number 0 the left edge, 0.5 the centre, 1 the right edge.
UI_Control_ScrollFlow_Item = {}

---Moves v and shows it.
---@param a1 number
function UI_Control_ScrollFlow_Item:Drag(a1) end

---Joins the carousel.
---@param a1 UI_Control_ScrollFlow?
function UI_Control_ScrollFlow_Item:Init(a1) end

---Shows v: position, scale and opacity.
function UI_Control_ScrollFlow_Item:Refresh() end

---The number stored.
---@return integer
function UI_Control_ScrollFlow_Item:getIndex() end

---Stores a number for the script.
---@param a1 integer
function UI_Control_ScrollFlow_Item:setIndex(a1) end

---Functions called after a bundle is released.
---@class UnloadCallbacks
---@field isEmpty boolean (read-only) No function is added.
UnloadCallbacks = {}

---Adds fn(); returns the id to remove it with.
---@param a1 function
---@return integer
function UnloadCallbacks:Add(a1) end

---Removes the function Add returned the id of.
---@param a1 integer
function UnloadCallbacks:Remove(a1) end

---Conversions, random numbers, time, child lookups, digests, file and zip reads.
---@class Util
Util = {}

---nil when the signed list at listPath (its signature listPath .. ".sig" verifies under the app's key) is of that build and patch and names name with the size and digest of the file at path; otherwise why not.
---@param a1 string
---@param a2 integer
---@param a3 integer
---@param a4 string
---@param a5 string
---@return string?
function Util.CheckListedFile(a1, a2, a3, a4, a5) end

---nil when the file's detached signature (path .. ".sig") verifies under the app's key; otherwise why not.
---@param a1 string
---@return string?
function Util.CheckSignature(a1) end

---The descendant at the path, or nil.
---@param a1 SceneObject
---@param a2 string
---@return SceneObject?
---@overload fun(a1: Transform, a2: string): SceneObject?
function Util.Child(a1, a2) end

---Destroys every child's object, the last first; nothing for nil.
---@param a1 Transform?
function Util.ClearChild(a1) end

---A full Lua garbage collection through the Lua manager.
function Util.ClearMemory() end

---A single-precision number rounded to 2 decimals (halves to even).
---@param a1 number
---@return number
---@overload fun(a1: string): number
function Util.Float(a1) end

---The whole file as text; a missing file is an error.
---@param a1 string
---@return string
function Util.GetFileText(a1) end

---The same as md5.
---@param a1 string
---@return string
function Util.GetMD5(a1) end

---The URL of the folder with the current bundles.
---@return string
function Util.GetRelativePath() end

---Milliseconds since 1970-01-01 00:00 UTC.
---@return number
function Util.GetTime() end

---The app carries a public key: files of the build folder must be signed.
---@return boolean
function Util.HasSigningKey() end

---A 32-bit integer: numbers round to nearest (halves to even), texts are parsed.
---@param a1 number
---@return integer
---@overload fun(a1: string): integer
function Util.Int(a1) end

---That route is a local network rather than mobile data.
---@return boolean
function Util.IsWifi() end

---A 64-bit integer, boxed beyond 2^53: numbers round to nearest (halves to even), whole-number texts keep every digit, int64 boxes pass; out of range is an error.
---@param a1 any
---@return integer
function Util.Long(a1) end

---The device has a route to the internet.
---@return boolean
function Util.NetAvailable() end

---The descendant of the parent at the path, or nil; no parent is an error.
---@param a1 SceneObject
---@param a2 string
---@return SceneObject?
---@overload fun(a1: Transform, a2: string): SceneObject?
function Util.Peer(a1, a2) end

---Whole bounds: an integer in [min, max) (bounds outside the 32-bit range are an error); otherwise a number in [min, max].
---@param a1 number
---@param a2 number
---@return number
function Util.Random(a1, a2) end

---A patch list's text checked and read: {build, patch, basePatch, files = {{name, size, md5}, ...}, removed = {name, ...}}, or nil and what is wrong.
---@param a1 string
---@return any
---@return string
function Util.ReadPatchList(a1) end

---One entry of a zip archive as bytes, or nil when it has no such entry.
---@param a1 string
---@param a2 string
---@return string?
function Util.ReadZipBytes(a1, a2) end

---The part after the last "_" (the whole text without one).
---@param a1 string
---@return string
function Util.Uid(a1) end

---MD5 of the text's bytes, 32 lower-case hexadecimal digits.
---@param a1 string
---@return string
function Util.md5(a1) end

---MD5 of the bytes (a Lua string).
---@param a1 string
---@return string
function Util.md5Byte(a1) end

---MD5 of the file's content.
---@param a1 string
---@return string
function Util.md5file(a1) end

---A value type: a plain table {x, y} sharing this metatable; Vector2(x, y) makes one. Results are new values.
---@class Vector2
---@operator add(Vector2): Vector2
---@operator div(number): Vector2
---@operator mul(Vector2|number): Vector2
---@operator sub(Vector2): Vector2
---@operator unm: Vector2
Vector2 = {}

---A copy.
---@param a1 Vector2
---@return Vector2
function Vector2.Clone(a1) end

---The distance between two points.
---@param a1 Vector2
---@param a2 Vector2
---@return number
function Vector2.Distance(a1, a2) end

---The dot product.
---@param a1 Vector2
---@param a2 Vector2
---@return number
function Vector2.Dot(a1, a2) end

---a + (b - a) * t, t clamped to 0..1.
---@param a1 Vector2
---@param a2 Vector2
---@param a3 number
---@return Vector2
function Vector2.Lerp(a1, a2, a3) end

---The length.
---@param a1 Vector2
---@return number
function Vector2.Magnitude(a1) end

---A vector (missing members 0); also Vector2(x, y).
---@param a1 number?
---@param a2 number?
---@return Vector2
function Vector2.New(a1, a2) end

---The vector of length 1 in its direction (zero for a tiny vector).
---@param a1 Vector2
---@return Vector2
function Vector2.Normalize(a1) end

---The member-by-member product.
---@param a1 Vector2
---@param a2 Vector2
---@return Vector2
function Vector2.Scale(a1, a2) end

---Sets x and y in place; returns the vector.
---@param a1 Vector2
---@param a2 number
---@param a3 number
---@return Vector2
function Vector2.Set(a1, a2, a3) end

---The squared length.
---@param a1 Vector2
---@return number
function Vector2.SqrMagnitude(a1) end

---A new vector on each read.
---@type Vector2
Vector2.down = nil

---A new vector on each read.
---@type Vector2
Vector2.left = nil

---A new vector on each read.
---@type Vector2
Vector2.one = nil

---A new vector on each read.
---@type Vector2
Vector2.right = nil

---A new vector on each read.
---@type Vector2
Vector2.up = nil

---A new zero vector on each read.
---@type Vector2
Vector2.zero = nil

---A value type: a plain table {x, y, z} sharing this metatable; Vector3(x, y, z) makes one. Results are new values.
---@class Vector3
---@operator add(Vector3): Vector3
---@operator div(number): Vector3
---@operator mul(Vector3|number): Vector3
---@operator sub(Vector3): Vector3
---@operator unm: Vector3
Vector3 = {}

---The angle between two directions in degrees (0 for a zero vector).
---@param a1 Vector3
---@param a2 Vector3
---@return number
function Vector3.Angle(a1, a2) end

---A copy.
---@param a1 Vector3
---@return Vector3
function Vector3.Clone(a1) end

---The cross product.
---@param a1 Vector3
---@param a2 Vector3
---@return Vector3
function Vector3.Cross(a1, a2) end

---The distance between two points.
---@param a1 Vector3
---@param a2 Vector3
---@return number
function Vector3.Distance(a1, a2) end

---The dot product.
---@param a1 Vector3
---@param a2 Vector3
---@return number
function Vector3.Dot(a1, a2) end

---a + (b - a) * t, t clamped to 0..1.
---@param a1 Vector3
---@param a2 Vector3
---@param a3 number
---@return Vector3
function Vector3.Lerp(a1, a2, a3) end

---The length.
---@param a1 Vector3
---@return number
function Vector3.Magnitude(a1) end

---A vector (missing members 0); also Vector3(x, y, z).
---@param a1 number?
---@param a2 number?
---@param a3 number?
---@return Vector3
function Vector3.New(a1, a2, a3) end

---The vector of length 1 in its direction (zero for a tiny vector).
---@param a1 Vector3
---@return Vector3
function Vector3.Normalize(a1) end

---The member-by-member product.
---@param a1 Vector3
---@param a2 Vector3
---@return Vector3
function Vector3.Scale(a1, a2) end

---Sets x, y and z in place; returns the vector.
---@param a1 Vector3
---@param a2 number
---@param a3 number
---@param a4 number
---@return Vector3
function Vector3.Set(a1, a2, a3, a4) end

---The squared length.
---@param a1 Vector3
---@return number
function Vector3.SqrMagnitude(a1) end

---A new vector on each read.
---@type Vector3
Vector3.back = nil

---A new vector on each read.
---@type Vector3
Vector3.down = nil

---A new vector on each read.
---@type Vector3
Vector3.forward = nil

---A new vector on each read.
---@type Vector3
Vector3.left = nil

---A new vector on each read.
---@type Vector3
Vector3.one = nil

---A new vector on each read.
---@type Vector3
Vector3.right = nil

---A new vector on each read.
---@type Vector3
Vector3.up = nil

---A new zero vector on each read.
---@type Vector3
Vector3.zero = nil

---A value type: a plain table {x, y, z, w} sharing this metatable; Vector4(x, y, z, w) makes one.
---@class Vector4
---@operator add(Vector4): Vector4
---@operator div(number): Vector4
---@operator mul(Vector4|number): Vector4
---@operator sub(Vector4): Vector4
---@operator unm: Vector4
Vector4 = {}

---A copy.
---@param a1 Vector4
---@return Vector4
function Vector4.Clone(a1) end

---The dot product.
---@param a1 Vector4
---@param a2 Vector4
---@return number
function Vector4.Dot(a1, a2) end

---a + (b - a) * t, t clamped to 0..1.
---@param a1 Vector4
---@param a2 Vector4
---@param a3 number
---@return Vector4
function Vector4.Lerp(a1, a2, a3) end

---The length.
---@param a1 Vector4
---@return number
function Vector4.Magnitude(a1) end

---A vector (missing members 0); also Vector4(x, y, z, w).
---@param a1 number?
---@param a2 number?
---@param a3 number?
---@param a4 number?
---@return Vector4
function Vector4.New(a1, a2, a3, a4) end

---The vector of length 1 in its direction (zero for a tiny vector).
---@param a1 Vector4
---@return Vector4
function Vector4.Normalize(a1) end

---Sets the members in place; returns the vector.
---@param a1 Vector4
---@param a2 number
---@param a3 number
---@param a4 number
---@param a5 number
---@return Vector4
function Vector4.Set(a1, a2, a3, a4, a5) end

---The squared length.
---@param a1 Vector4
---@return number
function Vector4.SqrMagnitude(a1) end

---A new vector on each read.
---@type Vector4
Vector4.one = nil

---A new zero vector on each read.
---@type Vector4
Vector4.zero = nil

---HTTP(S) and file requests, completed on a later frame.
---@class WebRequest: AsyncOperation
---@field bytes string (read-only) The body as a byte string.
---@field error string (read-only) What went wrong, or an empty text.
---@field expectedBytes number (read-only) Bytes expected in all (-1 when the server does not say).
---@field isError boolean (read-only) The request failed.
---@field receivedBytes number (read-only) Bytes received so far.
---@field responseCode number (read-only) The HTTP status of the last response (0 when none came).
---@field resumed boolean (read-only) A download went on from an earlier part.
---@field text string (read-only) The body as text.
---@field url string (read-only) The URL asked for.
WebRequest = {}

---Stops the request.
function WebRequest:Abort() end

---Starts downloading into a file, renamed into place once complete (resume on request; the same options as Get).
---@param a1 string
---@param a2 string
---@param a3 table?
---@param a4 function?
---@param a5 function?
---@return WebRequest
function WebRequest.Download(a1, a2, a3, a4, a5) end

---Starts a GET request; options: timeout, connectTimeout, idleTimeout, lowSpeed, maxRedirects, maxBytes, headers.
---@param a1 string
---@param a2 table?
---@return WebRequest
function WebRequest.Get(a1, a2) end

---A response header's value, or nil.
---@param a1 string
---@return string?
function WebRequest:GetResponseHeader(a1) end

---Every response header as a table.
---@return table
function WebRequest:GetResponseHeaders() end

---Calls fn(request) in the frame the request completes.
---@param a1 function?
function WebRequest:SetOnComplete(a1) end

---Calls fn(request, received, expected) at most once a frame as bytes arrive.
---@param a1 function?
function WebRequest:SetOnProgress(a1) end

---What an animation state does at the end of its clip.
---@enum WrapMode
WrapMode = {
    Clamp = 1,
    ClampForever = 8,
    Default = 0,
    Loop = 2,
    Once = 1,
    PingPong = 4,
}

---Runs fn(...) as a coroutine hosted by the Lua manager; returns the coroutine.
---@param a1 function
---@param ... any
---@return thread
function StartCoroutine(a1, ...) end

---Stops a coroutine at its next wait.
---@param a1 thread
function StopCoroutine(a1) end

---Inside a coroutine: waits for the end of the frame.
function WaitForEndOfFrame() end

---Inside a coroutine: waits for the next physics step.
function WaitForFixedUpdate() end

---Inside a coroutine: waits that many seconds of scaled time.
---@param a1 number
function WaitForSeconds(a1) end

---Inside a coroutine: waits a frame, or until the operation or coroutine given is done.
---@param a1 any?
function Yield(a1) end

---Writes the arguments, through tostring and joined by tabs, to the engine log at information level.
---@param ... any
function print(...) end

---LuaJIT's operations on 32-bit integers (band, bor, bxor, lshift, ...); also the global bit.
---@class bit
---@field arshift function
---@field band function
---@field bnot function
---@field bor function
---@field bswap function
---@field bxor function
---@field lshift function
---@field rol function
---@field ror function
---@field rshift function
---@field tobit function
---@field tohex function
package.loaded.bit = {}

---JSON: cjson.encode(value) and cjson.decode(text), raising on bad input.
---@class cjson
---@field decode function
---@field decode_invalid_numbers function
---@field decode_max_depth function
---@field encode function
---@field encode_invalid_numbers function
---@field encode_keep_buffer function
---@field encode_max_depth function
---@field encode_number_precision function
---@field encode_sparse_array function
---@field new function
package.loaded.cjson = {}

---cjson whose encode and decode return nil and a message instead of raising.
---@class cjson.safe
---@field decode function
---@field decode_invalid_numbers function
---@field decode_max_depth function
---@field encode function
---@field encode_invalid_numbers function
---@field encode_keep_buffer function
---@field encode_max_depth function
---@field encode_number_precision function
---@field encode_sparse_array function
---@field new function
package.loaded["cjson.safe"] = {}

---Parsing expression grammars (LPeg); also the global lpeg.
---@class lpeg
---@field B function
---@field C function
---@field Carg function
---@field Cb function
---@field Cc function
---@field Cf function
---@field Cg function
---@field Cmt function
---@field Cp function
---@field Cs function
---@field Ct function
---@field P function
---@field R function
---@field S function
---@field V function
---@field locale function
---@field match function
---@field pcode function
---@field ptree function
---@field setmaxstack function
---@field type function
---@field version function
package.loaded.lpeg = {}

---Protocol buffers: pb.load(descriptor set bytes), pb.encode(type, table), pb.decode(type, bytes), pb.type, pb.types, pb.fields, pb.enum, pb.clear.
---@class pb
---@field clear function
---@field decode function
---@field encode function
---@field enum function
---@field fields function
---@field load function
---@field type function
---@field types function
package.loaded.pb = {}

---LuaSocket's core: TCP and UDP sockets, name resolution, socket.gettime and socket.sleep.
---@class socket.core
---@field __unload function
---@field connect function
---@field gettime function
---@field newtry function
---@field protect function
---@field select function
---@field skip function
---@field sleep function
---@field tcp function
---@field tcp4 function
---@field tcp6 function
---@field udp function
---@field udp4 function
---@field udp6 function
package.loaded["socket.core"] = {}

---A sample that refreshes its carousel when it starts.
---@class testrefsh: Component
testrefsh = {}

