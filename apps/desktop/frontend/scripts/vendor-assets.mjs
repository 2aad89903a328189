// Copies the icons and interface fonts that the page uses out of their npm
// packages into static/, with the packages' licence texts beside them, so the
// build ships exactly the files it draws and nothing is drawn by hand.
import { copyFileSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const modules = join(root, 'node_modules');
const staticDir = join(root, 'static');

function freshDir(path) {
  rmSync(path, { recursive: true, force: true });
  mkdirSync(path, { recursive: true });
}

const iconNames = JSON.parse(readFileSync(join(root, 'src/lib/ui/icon-names.json'), 'utf8'));
const iconsOut = join(staticDir, 'icons');
freshDir(iconsOut);
for (const name of iconNames) {
  copyFileSync(join(modules, 'lucide-static/icons', `${name}.svg`), join(iconsOut, `${name}.svg`));
}
copyFileSync(join(modules, 'lucide-static/LICENSE'), join(iconsOut, 'LICENSE.txt'));

const fontsOut = join(staticDir, 'fonts');
freshDir(fontsOut);
const geist = join(modules, 'geist/dist/fonts');
const fonts = [
  ['geist-sans/Geist-Regular.woff2', 'Geist-Regular.woff2'],
  ['geist-sans/Geist-Medium.woff2', 'Geist-Medium.woff2'],
  ['geist-sans/Geist-Bold.woff2', 'Geist-Bold.woff2'],
  ['geist-sans/Geist-Italic.woff2', 'Geist-Italic.woff2'],
  ['geist-mono/GeistMono-Regular.woff2', 'GeistMono-Regular.woff2'],
];
for (const [from, to] of fonts) copyFileSync(join(geist, from), join(fontsOut, to));
copyFileSync(join(modules, 'geist/LICENSE.txt'), join(fontsOut, 'Geist-OFL.txt'));

// The handwriting fonts of typed signatures: the page shows them, and the
// native side turns a typed name into outlines from the same file.
const signatureOut = join(fontsOut, 'signature');
mkdirSync(signatureOut, { recursive: true });
const signatureFonts = [
  ['dancing-script', 'DancingScript_400Regular.ttf', 'DancingScript'],
  ['great-vibes', 'GreatVibes_400Regular.ttf', 'GreatVibes'],
  ['caveat', 'Caveat_400Regular.ttf', 'Caveat'],
];
for (const [pkg, file, family] of signatureFonts) {
  const from = join(modules, '@expo-google-fonts', pkg);
  copyFileSync(join(from, '400Regular', file), join(signatureOut, `${family}-Regular.ttf`));
  copyFileSync(join(from, 'LICENSE_FONT'), join(signatureOut, `${family}-OFL.txt`));
}

console.log(`vendor-assets: ${iconNames.length} icons, ${fonts.length + signatureFonts.length} fonts`);
