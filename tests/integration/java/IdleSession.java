// SPDX-License-Identifier: MIT
// Meets a network HSM's idle timeout through the SunPKCS11 provider: the key store is loaded, then
// left alone for longer than the timeout of the plan the caller sets (for instance
// VANTOR_MOCK_FAULTS='*[idle=1000ms]=close-session'), then loaded again from the provider's pooled
// sessions; each failure prints its chain of causes, which name the PKCS#11 call.
//
//   java IdleSession.java MODULE MILLISECONDS
import java.security.KeyStore;
import java.security.Provider;
import java.security.Security;

public class IdleSession {
    static void load(KeyStore store, String label) {
        try {
            store.load(null, "gral".toCharArray());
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
        load(store, "at once");
        System.out.println("-- the provider's sessions are left alone for " + args[1] + " ms");
        Thread.sleep(Long.parseLong(args[1]));
        load(store, "after the wait");
        load(store, "once more");
    }
}
