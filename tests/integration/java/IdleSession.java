// SPDX-License-Identifier: MIT
// Meets a network HSM's idle timeout through the SunPKCS11 provider: the key store is loaded, then
// left alone for longer than the timeout of the plan the caller sets (for instance
// VANTOR_MOCK_FAULTS='*[idle=1000ms]=close-session'), then loaded again from the provider's pooled
// sessions; each failure prints its chain of causes, which name the PKCS#11 call. The user PIN is the
// build's, read from the constants file that MOCK_CONSTANTS names.
//
//   java IdleSession.java MODULE MILLISECONDS
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.KeyStore;
import java.security.Provider;
import java.security.Security;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class IdleSession {
    // MOCK_INITIAL_PIN of constants.json: a JSON string, read without a JSON library.
    static String buildPin() throws Exception {
        String path = System.getenv("MOCK_CONSTANTS");
        if (path == null || path.isEmpty()) {
            System.err.println("set MOCK_CONSTANTS to the mock's constants.json (pkg-config --variable=constants vantor-mock)");
            System.exit(2);
        }
        Matcher m = Pattern.compile("\"MOCK_INITIAL_PIN\"\\s*:\\s*\"((?:[^\"\\\\]|\\\\.)*)\"")
            .matcher(Files.readString(Path.of(path)));
        if (!m.find())
            throw new IllegalArgumentException(path + ": no MOCK_INITIAL_PIN");
        StringBuilder pin = new StringBuilder();
        String text = m.group(1);
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c != '\\') {
                pin.append(c);
            } else if (text.charAt(++i) == 'u') {
                pin.append((char) Integer.parseInt(text.substring(i + 1, i + 5), 16));
                i += 4;
            } else {
                pin.append(text.charAt(i));
            }
        }
        return pin.toString();
    }

    static void load(KeyStore store, String label, String pin) {
        try {
            store.load(null, pin.toCharArray());
            System.out.println(label + ": key store entries: " + store.size());
        } catch (Exception e) {
            for (Throwable t = e; t != null; t = t.getCause())
                System.out.println(label + ": " + t);
        }
    }

    public static void main(String[] args) throws Exception {
        String config = "--name = vantor\nlibrary = " + args[0] + "\nslot = 52\n";
        Provider provider = Security.getProvider("SunPKCS11").configure(config);
        Security.addProvider(provider);
        KeyStore store = KeyStore.getInstance("PKCS11", provider);
        String pin = buildPin();
        load(store, "at once", pin);
        System.out.println("-- the provider's sessions are left alone for " + args[1] + " ms");
        Thread.sleep(Long.parseLong(args[1]));
        load(store, "after the wait", pin);
        load(store, "once more", pin);
    }
}
