-- The camera screen (KW_EXAMPLE_SCREEN=camera): the crate stands over a
-- mirror floor with a blob shadow that follows it as it bobs; the camera rig
-- glides from its "front" preset to its "high" one with its motion blur, a
-- pop-up then blurs the scene behind it, and the share picture is saved
-- into the persistent folder's Pictures before the game quits.
local camerascreen = {}

local function Bundle(folder)
    return AppConst.GetABName(folder) .. AppConst.ResExtName
end

local function Popup(text)
    local canvas = SceneObject.FindWithTag("Canvas")
    local go = SceneObject.Create("Popup")
    go.transform:SetParent(canvas.transform, false)
    local r = go:AddComponent("UIRect")
    r.sizeDelta = Vector2(300, 120)
    local label = go:AddComponent("TextLabel")
    label.text = text
    label.fontSize = 28
    label.alignment = 4
    return go
end

function camerascreen.Show(done)
    EventDispatcher.DispatchEvent(GameEvent.LOADING_END)
    AssetBundleManager.LoadAsyncPrefab(Bundle("scene3d"), "CameraStage", function(prefab)
        local root = prefab:Instantiate(nil)
        -- The crate model's mesh (its first glTF mesh) and material, drawn on
        -- the rig's own objects.
        AssetBundleManager.LoadAsyncPrefab(Bundle("scene3d"), "crate_mesh0", function(mesh)
            AssetBundleManager.LoadAsyncPrefab(Bundle("scene3d"), mesh:GetMaterialName(0), function(wood)
                local t = root.transform
                local view = t:Find("Hero/View").gameObject
                view:GetComponent("MeshFilter").sharedMesh = mesh
                view:GetComponent("MeshRenderer").sharedMaterial = wood
                local mirror = Material.New(Shader.Find("Custom/MirrorSurface"))
                mirror:SetColor("_Color", Color(0.35, 0.38, 0.45, 1))
                local floor = t:Find("Floor").gameObject
                floor:GetComponent("MeshFilter").sharedMesh = mesh
                floor:GetComponent("MeshRenderer").sharedMaterial = mirror
                local shade = Material.New(Shader.Find("Unlit/Transparent"))
                shade:SetColor("_Color", Color(0, 0, 0, 0.5))
                local disc = t:Find("Blob/Disc").gameObject
                disc:GetComponent("MeshFilter").sharedMesh = mesh
                disc:GetComponent("MeshRenderer").sharedMaterial = shade
                t:Find("Hero").gameObject:GetComponent("KWShadow"):SetShadow(t:Find("Blob").gameObject, 1.6)

                local rig = t:Find("CameraRig").gameObject:GetComponent("KWGameCamera")
                local camera = t:Find("CameraRig/Main Camera").gameObject
                local blur = camera:GetComponent("RapidBlurEffect")
                local share = t:Find("Share").gameObject:GetComponent("ShareCamera")
                StartCoroutine(function()
                    WaitForSeconds(0.5)
                    rig.editIndex = rig:FindPreset("high")
                    print("example: camera gliding to its high preset with motion blur")
                    for _ = 1, 30 do
                        WaitForSeconds(0.05)
                        view.transform.localPosition = Vector3(0, 1.2 + 0.5 * math.sin(Time.time * 4), 0)
                    end
                    Popup("Paused")
                    blur:AnimSetBlurSize(0, 2, 0.5)
                    print("example: a pop-up blurs the stage behind it")
                    WaitForSeconds(0.8)
                    local path = share:SaveImage()
                    print("example: share picture " .. (path ~= "" and path or "not saved"))
                    done()
                end)
            end)
        end)
    end)
end

return camerascreen
